// The common connect of the roads without the window: the tray and the shortcut intents.
#include <memory>

#include "Platform/Preferences.h"
#include "State/SharedStorage.h"
#include "Tunnel/ShortcutError.h"
#include "Tunnel/VPNController.h"
#include "clientcore/ProfileStore.h"

namespace tavorin {

QCoro::Task<bool> VPNController::shortcutConnect(Environment environment) {
    // Another process (the window) may have accepted the notice since this one started.
    if (Preferences::standard().integer(preferencekeys::privacyVersion).value_or(0) < 1)
        throw ShortcutError(ShortcutError::Case::firstRun);
    const clientcore::ProfileSnapshot profile =
        clientcore::ProfileStore::inDirectory(SharedStorage::directory()).load();
    if (!profile.selectedNode() && !profile.selectedGroup())
        throw ShortcutError(ShortcutError::Case::noSelection);
    const auto controller = std::make_unique<VPNController>(environment);
    co_await controller->load();
    if (controller->active()) co_return false;
    co_await controller->connect();
    co_return true;
}

}  // namespace tavorin
