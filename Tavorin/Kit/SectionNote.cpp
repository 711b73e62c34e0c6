#include "Kit/SectionNote.h"

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

SectionNote::SectionNote(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Alone in a form row, which is taller than one line, it stands in the row's middle.
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFont(KitLook::caption());
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, SystemColors::secondary());
    setPalette(colours);
}

}  // namespace tavorin
