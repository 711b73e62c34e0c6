#pragma once
// A field keeps at most its maxLength characters and Qt drops the rest of a paste without a
// word. The note, shown under the field, says so whenever an edit leaves the field at its
// bound, and hides again once the text is shorter.
class QLabel;
class QLineEdit;
class QString;

namespace tavorin {

// The note for `field`, hidden until a paste is cut; the caller places it beside the field.
QLabel* lengthBoundNote(QLineEdit& field, const QString& identifier);

}  // namespace tavorin
