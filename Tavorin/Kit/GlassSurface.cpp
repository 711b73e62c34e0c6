/*
 * Fills a rounded rectangle with the veil or the opaque colour, then strokes the edge over it. The
 * free functions do the drawing; the widget calls them at each paint with its own rectangle and
 * radius, so a changed accessibility setting shows at the next repaint. Both functions save and
 * restore the painter, so a caller keeps its pen, brush and hints.
 */
#include "Kit/GlassSurface.h"

#include <QPainter>
#include <QPainterPath>

#include "Kit/KitAccessibility.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

namespace Glass {

// Qt draws nothing behind a widget that it could blur, so the material is a thin light veil.
void paint(QPainter& painter, const QRectF& rect, qreal radius, bool reduceTransparency) {
    static const QColor material(255, 255, 255, 20);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(reduceTransparency ? PelluxTheme::opaqueGlass() : material);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
    paintEdge(painter, rect, radius);
}

void paintEdge(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PelluxTheme::glassEdge(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, the one-pixel pen stays inside `rect`: at left 0 the line is centred on 0.5
    // and covers 0 to 1. The radius shrinks by the same half, but not below 0.
    const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(inside, std::max<qreal>(0, radius - 0.5), std::max<qreal>(0, radius - 0.5));
    painter.restore();
}

}  // namespace Glass

GlassSurface::GlassSurface(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlassSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Glass::paint(painter, rect(), radius_, KitAccessibility::reduceTransparency());
}

}  // namespace tavorin
