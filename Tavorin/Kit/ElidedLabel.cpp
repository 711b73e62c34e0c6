/*
 * Cuts the text anew at each paint to the current width and lets layouts shrink the label below
 * its full text.
 */
#include "Kit/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace tavorin {
namespace {

constexpr int shortestCharacters = 3;  // what the label needs at least, in ellipses' widths

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // Without word wrap QLabel asks for the whole text's width; with an ellipsis 12 pixels wide
    // this caps it at 36, while a hint of 20 stays 20.
    hint.setWidth(
        std::min(hint.width(), shortestCharacters * fontMetrics().horizontalAdvance(QChar(0x2026))));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

}  // namespace tavorin
