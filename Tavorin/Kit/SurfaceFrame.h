#pragma once
// Every sheet and page built on the kit's containers: ideal 540 x 640, at least 460 x 520.
#include <QSize>

class QWidget;

namespace tavorin::SurfaceFrame {

inline constexpr QSize idealSize{540, 640};
inline constexpr QSize minimumSize{460, 520};

// Gives the widget the surface's minimum size and expanding policies.
void apply(QWidget& widget);

}  // namespace tavorin::SurfaceFrame
