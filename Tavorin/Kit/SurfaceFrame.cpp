/*
 * Sets a widget's lower size limit and lets layouts stretch it both ways.
 */
#include "Kit/SurfaceFrame.h"

#include <QWidget>

namespace tavorin::SurfaceFrame {

void apply(QWidget& widget) {
    widget.setMinimumSize(minimumSize);
    widget.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace tavorin::SurfaceFrame
