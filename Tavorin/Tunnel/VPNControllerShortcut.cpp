// The common connect of the roads without the window: the tray and the shortcut intents.
#include <memory>

#include "Platform/Preferences.h"
#include "Platform/WorkerJob.h"
#include "State/Credentials.h"
#include "Tunnel/ShortcutError.h"
#include "Tunnel/TunnelLog.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

QCoro::Task<bool> VPNController::shortcutConnect(Environment environment) {
    // Another process (the window) may have accepted the notice since this one started.
    if (Preferences::standard().integer(preferencekeys::privacyVersion).value_or(0) < 1)
        throw ShortcutError(ShortcutError::Case::firstRun);
    // No model here: the stored profile and its secrets are read together, on a worker, so
    // that a window saving meanwhile never leaves this one with a node whose secret is gone.
    // Each failure reaches the caller, which shows it: the job hands it back instead of
    // logging it.
    auto read = [credentials = Credentials::openShared()] {
        try {
            return credentials->readForConnecting([](const clientcore::ProfileSnapshot& profile) {
                if (!profile.selectedNode() && !profile.selectedGroup())
                    throw ShortcutError(ShortcutError::Case::noSelection);
            });
        } catch (...) {
            return Credentials::StoredStart{{}, std::current_exception()};
        }
    };
    Credentials::StoredStart stored =
        co_await startOnWorker({tunnelLog, "reading the profile to connect"}, std::move(read));
    if (!stored.start.profile) std::rethrow_exception(stored.unreadable);
    const auto controller = std::make_unique<VPNController>(environment);
    co_await controller->load();
    if (controller->active()) co_return false;
    if (stored.unreadable) std::rethrow_exception(stored.unreadable);
    co_await controller->connect(std::move(stored.start));
    co_return true;
}

}  // namespace tavorin
