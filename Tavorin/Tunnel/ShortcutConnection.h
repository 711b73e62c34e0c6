#pragma once
// The controllers of the roads without the main window (the tray, the subcommands): they
// follow the status only and leave the checks to the controllers that show them. Their common
// connect is VPNController::shortcutConnect().
#include "Tunnel/ShortcutError.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

// A controller that follows the status only: no network monitor, no checks of its own.
VPNController::Environment statusOnlyEnvironment(VPNController::Environment environment = {});

}  // namespace tavorin
