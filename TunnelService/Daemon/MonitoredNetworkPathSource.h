#pragma once
// The network path as the rtnetlink monitor reports it, delivered on the service's thread.
#include "NetworkPathSource.h"
#include "Platform/Network/NetworkPathMonitor.h"

namespace tavorin::daemon {

class MonitoredNetworkPathSource final : public NetworkPathSource {
    Q_OBJECT
   public:
    MonitoredNetworkPathSource();
    ~MonitoredNetworkPathSource() override;

    NetworkPath current() const override { return path_; }

   private:
    NetworkPath path_;
    NetworkPathMonitor monitor_;
};

}  // namespace tavorin::daemon
