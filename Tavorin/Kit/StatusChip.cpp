/*
 * Draws a capsule with an optional symbol before one line of text, and sizes itself to fit them.
 * The setters store a changed value, then ask the layout for a new size and schedule a repaint.
 * Measuring and painting use the same padding, spacing and symbol size, so they must change
 * together or the text no longer fits.
 */
#include "Kit/StatusChip.h"

#include <QPainter>

#include "Kit/GlassSurface.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"

namespace tavorin {
namespace {

constexpr int padding = 10;
constexpr int spacing = 5;
constexpr int chipMinimumHeight = 28;
constexpr int symbolSize = 13;

}  // namespace

StatusChip::StatusChip(QString symbol, QString text, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), text_(std::move(text)) {
    setFont(KitLook::weighted(KitLook::caption(), QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

void StatusChip::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void StatusChip::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QSize StatusChip::sizeHint() const {
    // A name without an icon takes no room here, just as paintEvent() moves the text only after
    // drawing a symbol. With a symbol and a text 50 wide, the width is 2 * 10 + 18 + 50 = 88.
    const int symbolWidth = Symbols::exists(symbol_) ? symbolSize + spacing : 0;
    const int textHeight = fontMetrics().height() + 8;
    return {2 * padding + symbolWidth + fontMetrics().horizontalAdvance(text_),
            std::max(chipMinimumHeight, textHeight)};
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::rowGlass());
    painter.drawRoundedRect(capsule, radius, radius);
    Glass::paintEdge(painter, capsule, radius);
    int x = padding;
    const QPixmap symbol = Symbols::pixmap(symbol_, symbolSize, PelluxTheme::mint(), devicePixelRatioF());
    if (!symbol.isNull()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
        x += symbolSize + spacing;
    }
    painter.setPen(PelluxTheme::ink());
    painter.drawText(QRect(x, 0, width() - x - padding, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace tavorin
