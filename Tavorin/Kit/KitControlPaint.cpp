/*
 * Draws the controls from the theme's colours and the state flags the caller passes in. The switch
 * is rendered once for each look into a cached pixmap and then copied; the other drawings go
 * straight to the painter and leave its state as they found it. Both focus rings end in one
 * routine that draws outside its rectangle, so the row version shrinks the rectangle first.
 */
#include "Kit/KitControlPaint.h"

#include <QPainter>
#include <QPixmapCache>

#include "Kit/GlassSurface.h"
#include "Kit/PelluxTheme.h"

namespace tavorin::KitControlPaint {
namespace {

constexpr qreal rowFocusRadius = 6;

QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

QPixmap switchPixmap(QSize size, qreal ratio, bool on, bool hovered) {
    // Size, ratio and both flags change the pixels, so all belong in the key; without one, a
    // switch could show the picture of another state.
    const QString key = QStringLiteral("kit-switch-%1x%2@%3-%4%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(on)
                            .arg(hovered);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // Allocated in device pixels but drawn in logical ones: 40 by 24 at a ratio of 2 makes a
    // pixmap of 80 by 48.
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, size.width() - 1, size.height() - 1);
    const qreal radius = track.height() / 2;
    painter.setPen(on ? Qt::NoPen : QPen(PelluxTheme::glassEdge(), 1));
    QColor fill = on ? PelluxTheme::mint() : withAlpha(Qt::white, hovered ? 36 : 24);
    if (on && hovered) fill = fill.lighter(108);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // For a height of 24 the track is 23 high and the knob 23 - 5 = 18 across. Off, it starts at
    // 0.5 + 2.5 = 3; on, at 39.5 - 2.5 - 18 = 19.
    const qreal inset = 2.5;
    const qreal knob = track.height() - 2 * inset;
    const qreal x = on ? track.right() - inset - knob : track.left() + inset;
    painter.setPen(Qt::NoPen);
    // The knob's shadow, the same disc one pixel lower, has to be drawn before the knob that
    // covers it.
    painter.setBrush(withAlpha(Qt::black, 50));
    painter.drawEllipse(QRectF(x, track.top() + inset + 1, knob, knob));
    painter.setBrush(on ? QColor(Qt::white) : withAlpha(Qt::white, 230));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace

void paintSwitch(QPainter& painter, const QRect& rect, bool on, bool hovered) {
    const QSize size(switchWidth, switchHeight);
    // The switch keeps its fixed size and is centred, whatever the rectangle's size.
    const QPoint origin(rect.left() + (rect.width() - size.width()) / 2,
                        rect.top() + (rect.height() - size.height()) / 2);
    painter.drawPixmap(origin, switchPixmap(size, painter.device()->devicePixelRatioF(), on, hovered));
}

void paintTextField(QPainter& painter, const QRectF& rect, qreal radius, bool focused) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = PelluxTheme::fieldGlass();
    // Capped because an alpha above 1 is out of range.
    if (focused) fill.setAlphaF(std::min<float>(1, fill.alphaF() * 1.6f));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    // An inner edge: drawn half its width inside the shape.
    const qreal width = focused ? 1.5 : 1.0;
    QColor edge = focused ? PelluxTheme::mint() : PelluxTheme::glassEdge();
    if (focused) edge.setAlphaF(0.75f);
    painter.setPen(QPen(edge, width));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width, 0.75 with focus and 0.5 without, keeps the line's outer side on the
    // shape's boundary.
    const qreal inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    painter.restore();
}

void paintField(QPainter& painter, const QRectF& rect, bool hovered, bool pressed) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::fieldGlass());
    painter.drawRoundedRect(rect, fieldRadius, fieldRadius);
    // A press wins over hover when both are set.
    if (hovered || pressed) {
        painter.setBrush(withAlpha(Qt::white, pressed ? 20 : 12));
        painter.drawRoundedRect(rect, fieldRadius, fieldRadius);
    }
    painter.restore();
    // The edge comes last, so the hover veil does not tint it.
    Glass::paintEdge(painter, rect, fieldRadius);
}

void paintChevrons(QPainter& painter, const QRectF& rect, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF centre = rect.center();
    // Each arm runs 3.5 across and 3.5 up or down, so it slopes at 45 degrees; the pair spans 7 by
    // 11 before the pen's width.
    const qreal half = 3.5;
    const qreal gap = 2;
    painter.drawPolyline(QPolygonF(
        {centre + QPointF(-half, -gap), centre + QPointF(0, -gap - half), centre + QPointF(half, -gap)}));
    painter.drawPolyline(QPolygonF(
        {centre + QPointF(-half, gap), centre + QPointF(0, gap + half), centre + QPointF(half, gap)}));
    painter.restore();
}

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Half the shorter side fits both ways: a bar of 100 by 8 gets 4, one of 3 by 8 gets 1.5.
    const qreal radius = std::min(rect.height(), rect.width()) / 2;
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(PelluxTheme::accent(), 220), focusWidth));
    // With a width of 2 this is 2, so the stroke covers 1 to 3 pixels outside `rect` and leaves a
    // one-pixel gap. Callers need those 3 pixels free around it, or the ring is cut off. The
    // radius grows by the same amount to keep the gap even at the corners.
    const qreal out = focusWidth / 2 + 1;
    painter.drawRoundedRect(rect.adjusted(-out, -out, out, out), radius + out, radius + out);
    painter.restore();
}

void paintRowFocusRing(QPainter& painter, const QRectF& row) {
    // The ring's outer edge one pixel clear of the row's, less the room paintFocusRing adds.
    const qreal in = 1 + focusWidth / 2 + (focusWidth / 2 + 1);
    // That is 1 + 1 + 2 = 4 pixels in; the ring moves back out by 2, so its line is centred 2
    // inside the row and its outer side is 1 inside.
    paintFocusRing(painter, row.adjusted(in, in, -in, -in), rowFocusRadius);
}

}  // namespace tavorin::KitControlPaint
