/*
 * Creates the editor's input controls and writes values into them only where they differ from what
 * is shown. The picker helpers keep each entry's value in its item data, so showEntries and
 * valueAt work on values rather than labels.
 */
#include "Editors/Connection/EditorFields.h"

#include <QComboBox>
#include <QLineEdit>

#include "Kit/GlassField.h"

namespace tavorin::EditorFields {

QLineEdit* text(const QString& placeholder, const QString& identifier) {
    return makePlaceholderGlassField(identifier, placeholder);
}

QLineEdit* secret(const QString& placeholder, const QString& identifier) {
    QLineEdit* field = text(placeholder, identifier);
    field->setEchoMode(QLineEdit::Password);
    // Password mode only hides the characters on screen; the hints also ask an input method not to
    // store or predict them.
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return field;
}

QComboBox* picker(const QString& title, const QString& identifier) {
    auto* picker = new QComboBox;
    picker->setObjectName(identifier);
    picker->setAccessibleName(title);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

void showText(QLineEdit& field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (field.text() != shown) field.setText(shown);
}

void showEntries(QComboBox& picker, const std::vector<std::pair<QString, QString>>& entries,
                 const QString& value) {
    bool same = picker.count() == static_cast<int>(entries.size());
    // The counts are compared first, which keeps the index within entries; the loop stops at the
    // first difference.
    for (int i = 0; same && i < picker.count(); ++i)
        same = picker.itemText(i) == entries[static_cast<std::size_t>(i)].first &&
               picker.itemData(i).toString() == entries[static_cast<std::size_t>(i)].second;
    if (!same) {
        const QSignalBlocker quiet(picker);
        picker.clear();
        for (const auto& [label, data] : entries) picker.addItem(label, data);
    }
    // An unknown value gives -1 and clears the selection. The index is looked up after any refill,
    // because clearing and adding items moves the selection.
    const int index = picker.findData(value);
    if (picker.currentIndex() != index) {
        const QSignalBlocker quiet(picker);
        picker.setCurrentIndex(index);
    }
}

std::string valueAt(const QComboBox& picker, int index) {
    return picker.itemData(index).toString().toStdString();
}

void clearSecret(QLineEdit& field) {
    // setText drops the undo history as well; clear() would keep it.
    field.setText(QString());
}

}  // namespace tavorin::EditorFields
