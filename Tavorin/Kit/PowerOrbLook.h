#pragma once
// What the power orb draws in each mode: the halo, the outer ring, the glass disc with its
// edge, the mint fill, the busy arc and the power symbol. Between two modes the orb blends
// one look into the next.
#include <QColor>

#include "Tunnel/PowerOrbMode.h"

namespace tavorin {

struct PowerOrbLook {
    QColor tint;
    double haloOpacity = 0;
    bool haloBreathing = false;
    double ringOpacity = 0;
    QColor discEdge;
    double discFillOpacity = 0;  // the mint fill of the lit disc
    double spinnerOpacity = 0;
    bool spinnerTurning = false;
    QColor symbolColor;

    static PowerOrbLook of(PowerOrbMode mode, bool reduceMotion);
    // The look `progress` of the way from `from` to `to`; motion flags follow `to`.
    static PowerOrbLook blended(const PowerOrbLook& from, const PowerOrbLook& to, double progress);

    friend bool operator==(const PowerOrbLook&, const PowerOrbLook&) = default;
};

}  // namespace tavorin
