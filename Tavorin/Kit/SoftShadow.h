#pragma once
// Blurred shapes for glows and halos, rendered once per size and reused while animating.
#include <QColor>
#include <QPixmap>
#include <QSize>

namespace tavorin::SoftShadow {

// A rounded rectangle of `size` filled with `color` and blurred by `radius`; the pixmap is
// `radius` larger on every side.
QPixmap roundedRect(QSize size, qreal cornerRadius, int radius, const QColor& color, qreal devicePixelRatio);
// A circle of `diameter` blurred by `radius`, `radius` larger on every side.
QPixmap circle(int diameter, int radius, const QColor& color, qreal devicePixelRatio);

}  // namespace tavorin::SoftShadow
