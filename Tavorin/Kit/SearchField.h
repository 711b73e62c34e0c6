#pragma once
// The search field above a list: the kit's glass field with a clear button. The prompt is its
// placeholder and its accessible name; automatic correction is off.
#include <QString>

class QLineEdit;

namespace tavorin {

QLineEdit* makeSearchField(const QString& identifier, const QString& prompt);

}  // namespace tavorin
