/*
 * Builds a custom easing curve from a plain function that folds progress at its midpoint, so 0.25
 * and 0.75 both give 0.5.
 */
#include "Kit/KitMotion.h"

namespace tavorin::KitMotion {
namespace {

qreal reversing(qreal progress) {
    static const QEasingCurve easeInOut(QEasingCurve::InOutQuad);
    const qreal half = progress < 0.5 ? 2 * progress : 2 - 2 * progress;
    return easeInOut.valueForProgress(half);
}

}  // namespace

QEasingCurve reversingEaseInOut() {
    QEasingCurve curve;
    curve.setCustomType(reversing);
    return curve;
}

}  // namespace tavorin::KitMotion
