#pragma once
// A label that shows its text as given, never as rich text (names and errors come from
// outside), in a font and colour of the kit; it wraps unless told not to.
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace tavorin {

QLabel* plainLabel(const QFont& font, const QColor& colour, const QString& identifier = {},
                   bool wraps = true);

}  // namespace tavorin
