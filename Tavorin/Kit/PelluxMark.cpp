/*
 * Paints a rounded tile and a stroked letter from vectors, so one static routine serves both the
 * widget's paint event and the icon's pixmaps at any size.
 */
#include "Kit/PelluxMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

// A "T" whose stem curls to the right at its foot, in a 28 x 28 box: one open path.
QPainterPath monogram() {
    QPainterPath path;
    path.moveTo(6, 7);
    path.lineTo(22, 7);
    // Back along the bar to its middle, so the stem continues the same path without a second
    // start.
    path.lineTo(14, 7);
    path.lineTo(14, 17);
    path.quadTo(14, 21, 18, 21);
    return path;
}

}  // namespace

PelluxMark::PelluxMark(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PelluxMark::paint(QPainter& painter, QPointF origin, qreal size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::mint());
    painter.drawRoundedRect(QRectF(0, 0, size, size), 0.27 * size, 0.27 * size);
    // The 28-point design box, centred and scaled by size / 38.
    const qreal scale = size / 38;
    // Points pass through these calls from last to first: box centre to origin, scale, then tile
    // centre. At size 76 the scale is 2, and the 2.5 pen set afterwards strokes 5 wide.
    painter.translate(size / 2, size / 2);
    painter.scale(scale, scale);
    painter.translate(-14, -14);
    QPen pen(PelluxTheme::onAccent(), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(monogram());
    painter.restore();
}

QIcon PelluxMark::icon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QPointF(0, 0), size);
        // The painter must release the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void PelluxMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), size_);
}

}  // namespace tavorin
