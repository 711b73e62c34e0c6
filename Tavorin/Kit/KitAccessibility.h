#pragma once
// The desktop's reduced-motion and reduced-transparency wishes, read once: GNOME's
// enable-animations and the high-contrast request of the settings portal. Tests and the
// screenshot gallery set them explicitly.
namespace tavorin::KitAccessibility {

bool reduceMotion();
bool reduceTransparency();

// Replaces what the desktop said, for this process, from now on.
void setReduceMotion(bool reduce);
void setReduceTransparency(bool reduce);

}  // namespace tavorin::KitAccessibility
