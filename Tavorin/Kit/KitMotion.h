#pragma once
// Easing shapes shared by the kit's looping animations.
#include <QEasingCurve>

namespace tavorin::KitMotion {

// Runs 0 -> 1 -> 0 with ease-in-out on each half: one loop of an animation that "repeats
// forever and reverses" lasts two of its half cycles.
QEasingCurve reversingEaseInOut();

}  // namespace tavorin::KitMotion
