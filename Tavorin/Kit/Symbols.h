#pragma once
// The symbols the screens name, drawn from the application's own SVG icons (Qt resources
// under ":/symbols/<name>.svg"). Icons are drawn in black; white parts are cut out, so a
// symbol takes any tint. An unknown name gives a null pixmap or icon, never a failure.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavorin::Symbols {

bool exists(const QString& name);

// The symbol at `pixelSize` logical pixels in `tint`, for the given device pixel ratio;
// cached, so drawing a symbol every frame is cheap.
QPixmap pixmap(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio = 1.0);

// An icon for buttons and actions: normal in `tint`, disabled at reduced opacity.
QIcon icon(const QString& name, const QColor& tint);

}  // namespace tavorin::Symbols
