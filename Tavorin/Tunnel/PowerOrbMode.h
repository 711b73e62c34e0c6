#pragma once
// The look of the power button. The controller decides it; the design kit's orb draws it.

namespace tavorin {

enum class PowerOrbMode { off, busy, on, warning };

}  // namespace tavorin
