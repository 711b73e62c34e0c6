#include "Tunnel/ShortcutConnection.h"

#include "Platform/AppMessages.h"
#include "Platform/Preferences.h"
#include "State/AppError.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"

namespace tavorin {

ShortcutError::ShortcutError(Case errorCase)
    : clientcore::Error(localized("请先打开 Pellux，阅读隐私说明并手动连接一次。")), case_(errorCase) {}

VPNController::Environment statusOnlyEnvironment(VPNController::Environment environment) {
    environment.monitorsNetwork = false;
    environment.checksConnection = false;
    return environment;
}

QCoro::Task<bool> shortcutConnect(VPNController::Environment environment) {
    if (Preferences::standard().integer(preferencekeys::privacyVersion).value_or(0) < 1)
        throw ShortcutError(ShortcutError::Case::firstRun);
    const auto snapshot = clientcore::ProfileStore::inDirectory(SharedStorage::directory()).load();
    if (!snapshot.selectedNode() && !snapshot.selectedGroup()) throw AppError(AppError::Case::noNode);
    VPNController controller(environment);
    co_await controller.load();
    if (controller.active()) co_return false;
    co_await controller.connect();
    co_return true;
}

}  // namespace tavorin
