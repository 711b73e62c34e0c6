#pragma once
// The connection editor's controls: glass text fields without autocorrection, secret fields,
// pickers whose entries carry their values, and updates that leave a control alone when it
// already shows the value (so typing keeps its cursor and a picker its popup).
#include <QString>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;

namespace tavorin::EditorFields {

QLineEdit* text(const QString& placeholder, const QString& identifier);
// Password mode, marked sensitive for input methods.
QLineEdit* secret(const QString& placeholder, const QString& identifier);
QComboBox* picker(const QString& title, const QString& identifier);

void showText(QLineEdit& field, const std::string& text);
// Entries as (label, value); replaced only when they differ. Selects `value`, or nothing.
void showEntries(QComboBox& picker, const std::vector<std::pair<QString, QString>>& entries,
                 const QString& value);
// The value of the entry at `index`.
std::string valueAt(const QComboBox& picker, int index);
// Empties a secret field and its undo history.
void clearSecret(QLineEdit& field);

}  // namespace tavorin::EditorFields
