/*
 * Maps a mode to a full set of colours, opacities and motion flags, and interpolates between two
 * such sets. Both functions are pure: the caller keeps the progress and the starting look.
 */
#include "Kit/PowerOrbLook.h"

#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QColor mix(const QColor& from, const QColor& to, double progress) {
    // Linear per channel, alpha included. Nothing is clamped, so progress must not be below 0.
    const auto channel = [&](float a, float b) { return a + (b - a) * static_cast<float>(progress); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

double mix(double from, double to, double progress) { return from + (to - from) * progress; }

}  // namespace

PowerOrbLook PowerOrbLook::of(PowerOrbMode mode, bool reduceMotion) {
    const bool warning = mode == PowerOrbMode::warning;
    const bool lit = mode == PowerOrbMode::on;
    const bool busy = mode == PowerOrbMode::busy;
    PowerOrbLook look;
    look.tint = warning ? PelluxTheme::warning() : PelluxTheme::mint();
    // Off and busy share the faint halo and ring; busy differs by its spinner.
    look.haloOpacity = warning ? 0.22 : lit ? 0.34 : 0.1;
    look.haloBreathing = lit && !reduceMotion;
    look.ringOpacity = (lit || warning) ? 0.4 : 0.14;
    look.discEdge = warning ? withOpacity(PelluxTheme::warning(), 0.55) : PelluxTheme::glassEdge();
    look.discFillOpacity = lit ? 1 : 0;
    look.spinnerOpacity = busy ? 1 : 0;
    look.spinnerTurning = busy && !reduceMotion;
    // A lit disc is filled with mint, so a mint symbol would vanish on it.
    look.symbolColor = lit ? PelluxTheme::onAccent() : warning ? PelluxTheme::warning() : PelluxTheme::mint();
    return look;
}

PowerOrbLook PowerOrbLook::blended(const PowerOrbLook& from, const PowerOrbLook& to, double progress) {
    if (progress >= 1) return to;
    // Starting from the target copies the motion flags, which have no halfway value. From on to
    // warning at 0.25, the halo opacity is 0.34 - 0.12 * 0.25 = 0.31.
    PowerOrbLook look = to;
    look.tint = mix(from.tint, to.tint, progress);
    look.haloOpacity = mix(from.haloOpacity, to.haloOpacity, progress);
    look.ringOpacity = mix(from.ringOpacity, to.ringOpacity, progress);
    look.discEdge = mix(from.discEdge, to.discEdge, progress);
    look.discFillOpacity = mix(from.discFillOpacity, to.discFillOpacity, progress);
    look.spinnerOpacity = mix(from.spinnerOpacity, to.spinnerOpacity, progress);
    look.symbolColor = mix(from.symbolColor, to.symbolColor, progress);
    return look;
}

}  // namespace tavorin
