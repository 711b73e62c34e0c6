/*
 * Paints one request row straight from the model's roles, without child widgets or state kept
 * between calls. Painting runs in layers: the shared row background, the two text lines, then the
 * focus ring on top. On both lines the right-hand text is measured first and keeps its full width,
 * and what stands to its left is cut to the space that remains. The row height and the painted
 * offsets are separate sums over the same fonts, so a change to one needs the matching change to
 * the other.
 */
#include "Screens/Records/RequestDelegate.h"

#include <QPainter>

#include "Kit/GlassList.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Screens/Records/RequestListModel.h"

namespace tavorin {

namespace {

constexpr int dot = 7;
constexpr int gap = 8;

// A font sized in points reports a pixel size of -1, so it also comes out at the floor of 9
// pixels.
QFont smaller(QFont font) {
    font.setPixelSize(std::max(9, font.pixelSize() - 1));
    return font;
}

}  // namespace

QSize RequestDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const int first = QFontMetrics(KitLook::body()).height();
    const int second = QFontMetrics(KitLook::caption()).height();
    // The outer 2 + 6 on each side are the 8 pixels paint() trims from the content, and the 4 is
    // its gap between the lines. The width of 0 states no wish of its own.
    return {0, 2 + 6 + first + 4 + second + 6 + 2};
}

void RequestDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    using Role = RequestListModel::Role;
    GlassRowDelegate::paintRowBackground(*painter, option, index);
    const QRect content = GlassRowDelegate::contentRect(option).adjusted(0, 8, 0, -8);
    painter->save();
    const QFont hostFont = KitLook::weighted(KitLook::body(), QFont::Medium);
    const QFont caption = KitLook::caption();
    const QFont caption2 = smaller(caption);
    const QFontMetrics hostMetrics(hostFont);
    const QFontMetrics captionMetrics(caption);
    const QFontMetrics caption2Metrics(caption2);

    // First line: dot, host, time.
    QRect line(content.left(), content.top(), content.width(), hostMetrics.height());
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = SystemColors::secondary();
    fill.setAlphaF(0.4);
    painter->setPen(Qt::NoPen);
    painter->setBrush(index.data(Role::OpenRole).toBool() ? PelluxTheme::success() : fill);
    painter->drawEllipse(QRectF(line.left(), line.center().y() - dot / 2.0, dot, dot));
    const QString time = index.data(Role::TimeRole).toString();
    const int timeWidth = caption2Metrics.horizontalAdvance(time);
    painter->setFont(caption2);
    painter->setPen(SystemColors::secondary());
    painter->drawText(QRect(line.right() - timeWidth, line.top(), timeWidth, line.height()),
                      Qt::AlignRight | Qt::AlignVCenter, time);
    // In a 300 pixel line with a 40 pixel time, the host gets 300 - 7 - 16 - 40 = 237 pixels; the
    // 16 is a gap on either side of it.
    const QRect host(line.left() + dot + gap, line.top(), line.width() - dot - 2 * gap - timeWidth,
                     line.height());
    painter->setFont(hostFont);
    painter->setPen(SystemColors::primary());
    painter->drawText(
        host, Qt::AlignLeft | Qt::AlignVCenter,
        hostMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, host.width()));

    // Second line: route, transport, rule, figures.
    line = QRect(content.left(), line.bottom() + 5, content.width(), captionMetrics.height());
    const QString figure = index.data(Role::FigureRole).toString();
    const int figureWidth = caption2Metrics.horizontalAdvance(figure);
    painter->setFont(caption2);
    painter->setPen(SystemColors::secondary());
    painter->drawText(QRect(line.right() - figureWidth, line.top(), figureWidth, line.height()),
                      Qt::AlignRight | Qt::AlignVCenter, figure);
    int left = line.left();
    const int right = line.right() - figureWidth - gap;
    // Draws one piece and moves left past it. An empty text takes no gap, and once left reaches
    // right the remaining pieces are dropped. With left 0 and right 201, a route 40 pixels wide
    // puts the next piece at 48.
    const auto draw = [&](const QString& text, const QFont& font, const QColor& colour) {
        if (text.isEmpty() || left >= right) return;
        const QFontMetrics metrics(font);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, right - left);
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(QRect(left, line.top(), right - left, line.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, shown);
        left += metrics.horizontalAdvance(shown) + gap;
    };
    draw(index.data(Role::RouteRole).toString(), KitLook::weighted(caption, QFont::DemiBold),
         index.data(Role::DirectRole).toBool() ? SystemColors::secondary() : PelluxTheme::blue());
    draw(index.data(Role::NetworkRole).toString(), caption2, SystemColors::secondary());
    draw(index.data(Role::RuleRole).toString(), caption2, SystemColors::secondary());
    // The rows have no action, but arrows move through them: the current one shows where.
    GlassRowDelegate::paintRowFocus(*painter, option);
    painter->restore();
}

}  // namespace tavorin
