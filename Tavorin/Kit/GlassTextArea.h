#pragma once
// A multi-line text field of the kit's look: the single-line field's glass and its mint edge
// while it has the focus, with the identifier as its object name. Tab moves the focus on,
// since no field of this application takes a tab character; automatic correction is off.
#include <QString>

class QPlainTextEdit;

namespace tavorin {

QPlainTextEdit* makeGlassTextArea(const QString& identifier, const QString& accessibleName);

}  // namespace tavorin
