/*
 * Sorts interface sightings into first, changed, restored and unchanged; lose keeps the last
 * index, so seeing the same one again after a loss counts as restored.
 */
#include "clientcore/PhysicalPathTracker.h"

namespace clientcore {

PhysicalPathTracker::Change PhysicalPathTracker::observe(std::int32_t index) {
    if (index <= 0) return Change::none;
    const bool wasLost = lost;
    lost = false;
    if (!interfaceIndex) {
        interfaceIndex = index;
        return Change::initial;
    }
    if (*interfaceIndex == index) return wasLost ? Change::restored : Change::none;
    interfaceIndex = index;
    return Change::interface;
}

bool PhysicalPathTracker::lose() {
    if (lost) return false;
    lost = true;
    return true;
}

}  // namespace clientcore
