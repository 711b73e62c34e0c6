/*
 * Pairs a text field with a caption whose visibility is recomputed on each user edit; text set
 * from code emits no such signal and leaves the note as it was.
 */
#include "Kit/LengthBoundNote.h"

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/ScreenText.h"

namespace tavorin {

QLabel* lengthBoundNote(QLineEdit& field, const QString& identifier) {
    QLabel* note = plainLabel(KitLook::caption(), SystemColors::orange(), identifier);
    note->setText(screenText("内容过长，只保留了前 %lld 个字符。", {std::to_string(field.maxLength())}));
    note->hide();
    QObject::connect(&field, &QLineEdit::textEdited, note, [note, &field](const QString& text) {
        // Also true for text typed exactly to the limit.
        note->setVisible(text.size() >= field.maxLength());
    });
    return note;
}

}  // namespace tavorin
