#include "Kit/AuroraLook.h"

namespace tavorin::AuroraLook {

std::array<AuroraGlow, 3> glows(QSizeF size, qreal lit, qreal drift) {
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal glowAOpacity = 0.34 + (0.62 - 0.34) * lit;
    return {{
        {QColor(23, 224, 176), 0.95 * w, glowAOpacity, QPointF(-0.32 * w + 26 * drift, -0.34 * h)},
        {QColor(58, 91, 255), 1.05 * w, 0.5, QPointF(0.34 * w - 30 * drift, -0.02 * h)},
        {QColor(138, 61, 255), 0.9 * w, 0.4, QPointF(-0.3 * w, 0.36 * h - 24 * drift)},
    }};
}

// The blur radius is 0.26 of the diameter; as a Gaussian that spread is its two-sigma width.
qreal blurSigma(qreal diameter) { return 0.26 * diameter / 2; }

}  // namespace tavorin::AuroraLook
