#pragma once
// The search field above a list: on the field glass, rounded, with a clear button and the
// accent border while it has focus, so the keyboard's place shows. The prompt is its
// placeholder and its accessible name; automatic correction is off.
#include <QString>

class QLineEdit;

namespace tavorin {

QLineEdit* makeSearchField(const QString& identifier, const QString& prompt);

}  // namespace tavorin
