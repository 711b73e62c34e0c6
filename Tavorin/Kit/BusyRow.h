#pragma once
// A form row that says work is under way: a slim endless progress capsule and its text.
#include <QString>

class QWidget;

namespace tavorin {

QWidget* busyRow(const QString& text);

}  // namespace tavorin
