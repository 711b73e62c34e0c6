#pragma once
// How the primary button looks in each state: its scale, opacity and the glow below it.
namespace tavorin {

struct PrimaryGlowLook {
    double scale = 1;
    double opacity = 1;
    double glowOpacity = 0;

    static PrimaryGlowLook of(bool enabled, bool pressed, bool hovering, bool reduceMotion);
    friend bool operator==(const PrimaryGlowLook&, const PrimaryGlowLook&) = default;
};

}  // namespace tavorin
