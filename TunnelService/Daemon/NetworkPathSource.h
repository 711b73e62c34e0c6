#pragma once
// Where the service learns the network path that on-demand rules are evaluated against.
#include <QObject>
#include <optional>
#include <string>

#include "Platform/NetworkPath.h"

namespace tavorin::daemon {

class NetworkPathSource : public QObject {
    Q_OBJECT
   public:
    virtual NetworkPath current() const = 0;
    // The name of the Wi-Fi network in use, when known.
    virtual std::optional<std::string> currentSSID() const { return std::nullopt; }

   Q_SIGNALS:
    void pathChanged();
};

// A path set by hand, for tests.
class ManualNetworkPathSource final : public NetworkPathSource {
    Q_OBJECT
   public:
    NetworkPath current() const override { return path_; }
    std::optional<std::string> currentSSID() const override { return ssid_; }

    void set(NetworkPath path, std::optional<std::string> ssid = std::nullopt) {
        path_ = std::move(path);
        ssid_ = std::move(ssid);
        Q_EMIT pathChanged();
    }

   private:
    NetworkPath path_;
    std::optional<std::string> ssid_;
};

}  // namespace tavorin::daemon
