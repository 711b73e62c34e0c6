#include "Screens/Configuration/TunnelOptionsLogic.h"

namespace tavorin {

TunnelOptionsLogic::TunnelOptionsLogic(TunnelOptions options, Preferences& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), options_(options) {}

void TunnelOptionsLogic::setOptions(TunnelOptions options) {
    if (options == options_) return;
    options_ = options;
    options_.save(defaults_);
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

}  // namespace tavorin
