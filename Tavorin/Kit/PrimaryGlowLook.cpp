/*
 * Maps the button's state flags to the values it should show, keeping no state.
 */
#include "Kit/PrimaryGlowLook.h"

namespace tavorin {

PrimaryGlowLook PrimaryGlowLook::of(bool enabled, bool pressed, bool hovering, bool reduceMotion) {
    PrimaryGlowLook look;
    look.scale = pressed && !reduceMotion ? 0.98 : 1;
    // Disabled wins over pressed: both together give 0.45.
    look.opacity = !enabled ? 0.45 : pressed ? 0.85 : 1;
    look.glowOpacity = enabled && hovering ? 0.45 : 0;
    return look;
}

}  // namespace tavorin
