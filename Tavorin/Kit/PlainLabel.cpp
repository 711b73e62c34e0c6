/*
 * Creates a label without a parent, so the caller must place it in a layout or delete it; only the
 * text colour of its palette is replaced.
 */
#include "Kit/PlainLabel.h"

#include <QLabel>
#include <QPalette>

namespace tavorin {

QLabel* plainLabel(const QFont& font, const QColor& colour, const QString& identifier, bool wraps) {
    auto* label = new QLabel;
    label->setObjectName(identifier);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

}  // namespace tavorin
