#pragma once
// A single-line text field of the kit's look: frameless on the translucent field glass,
// rounded, its edge mint while it has the focus (the one focus look of every text field),
// with the identifier as its object name. Automatic correction is off, as address and
// credential fields want it.
#include <QString>

class QLineEdit;

namespace tavorin {

QLineEdit* makeGlassField(const QString& identifier, const QString& accessibleName);
// The same field showing its accessible name as the placeholder while it is empty.
QLineEdit* makePlaceholderGlassField(const QString& identifier, const QString& placeholder);

}  // namespace tavorin
