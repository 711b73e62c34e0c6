#pragma once
// Where the aurora's three glows sit for a given size, lighting and drift. The backdrop
// widget, its frame cache and the tests all read the glows from here.
#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <array>

namespace tavorin {

struct AuroraGlow {
    QColor color;
    qreal diameter = 0;
    qreal opacity = 0;
    QPointF offset;  // of the glow's centre from the area's centre
};

namespace AuroraLook {

constexpr int lightingChangeMs = 800;
constexpr int driftHalfCycleMs = 9000;

// `lit` and `drift` run from 0 (unlit, at rest) to 1 (lit, fully swayed); the animations
// pass the eased values in between.
std::array<AuroraGlow, 3> glows(QSizeF size, qreal lit, qreal drift);

// Blur of a glow of the given diameter (the standard deviation of its Gaussian).
qreal blurSigma(qreal diameter);

}  // namespace AuroraLook
}  // namespace tavorin
