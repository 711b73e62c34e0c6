#include "Screens/Configuration/TunnelOptionsLogic.h"

#include <system_error>
#include <utility>

#include "Platform/ErrorText.h"

namespace tavorin {

TunnelOptionsLogic::TunnelOptionsLogic(TunnelOptions options, Preferences& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), options_(options) {}

void TunnelOptionsLogic::setOptions(TunnelOptions options) {
    if (options == options_) return;
    if (const std::error_code error = options.save(defaults_)) {
        // The old values go back into the preferences too: a later write of any key must not
        // store what the page no longer shows.
        options_.save(defaults_);
        setError(errorText(std::system_error(error, "cannot write the preferences")));
        Q_EMIT optionsChanged();  // the switch the user turned goes back
        return;
    }
    options_ = options;
    setError(std::nullopt);
    Q_EMIT optionsChanged();
}

void TunnelOptionsLogic::setKillSwitch(bool on) {
    TunnelOptions changed = options_;
    changed.killSwitch = on;
    setOptions(changed);
}

void TunnelOptionsLogic::setFlushDNSOnNetworkChange(bool on) {
    TunnelOptions changed = options_;
    changed.flushDNSOnNetworkChange = on;
    setOptions(changed);
}

void TunnelOptionsLogic::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

}  // namespace tavorin
