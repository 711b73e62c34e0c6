#pragma once
// The frame both tunnel pages share: a one-page sheet (Kit/SheetFrame.h) whose bar has a
// "完成" button that closes it. Returns the layout below the bar.
#include <QString>

class QDialog;
class QVBoxLayout;

namespace tavorin {

QVBoxLayout* frameTunnelPage(QDialog& page, const QString& identifier, const QString& title,
                             const QString& doneIdentifier);

}  // namespace tavorin
