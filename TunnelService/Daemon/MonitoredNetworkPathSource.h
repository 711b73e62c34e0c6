#pragma once
// The network path as the rtnetlink monitor reports it, delivered on the service's thread,
// with the name of the Wi-Fi network in use from nl80211.
#include "NetworkPathSource.h"
#include "Platform/Network/NetworkPathMonitor.h"
#include "Platform/Network/WifiNetworkNames.h"

namespace tavorin::daemon {

class MonitoredNetworkPathSource final : public NetworkPathSource {
    Q_OBJECT
   public:
    MonitoredNetworkPathSource();
    ~MonitoredNetworkPathSource() override;

    NetworkPath current() const override { return path_; }
    std::optional<std::string> currentSSID() const override { return ssid_; }

   private:
    NetworkPath path_;
    std::optional<std::string> ssid_;
    WifiNetworkNames wifiNames_;
    NetworkPathMonitor monitor_;
};

}  // namespace tavorin::daemon
