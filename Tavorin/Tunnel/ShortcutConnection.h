#pragma once
// Connecting without the main window (the tray, later the command line): the few checks that
// need no window, then a connection through a controller of its own. Unlike the window, it
// does not validate the profile with a trial build.
#include <QCoro/QCoroTask>

#include "Tunnel/VPNController.h"
#include "clientcore/Errors.h"

namespace tavorin {

class ShortcutError : public clientcore::Error {
   public:
    enum class Case { firstRun };
    explicit ShortcutError(Case errorCase);
    Case errorCase() const noexcept { return case_; }

   private:
    Case case_;
};

// A controller that follows the status only: no network monitor, no checks of its own.
VPNController::Environment statusOnlyEnvironment(VPNController::Environment environment = {});

// Throws ShortcutError.firstRun before the privacy notice was accepted, AppError.noNode
// without a selected node or group, and whatever loading and connecting throw. True when it
// started a connection, false when the tunnel was already active.
QCoro::Task<bool> shortcutConnect(VPNController::Environment environment = statusOnlyEnvironment());

}  // namespace tavorin
