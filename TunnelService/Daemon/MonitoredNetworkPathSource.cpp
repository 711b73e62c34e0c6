/*
 * Holds the latest network path and the Wi-Fi name that goes with it, and updates both before it
 * emits pathChanged, so a listener reads a matching pair.
 */
#include "MonitoredNetworkPathSource.h"

#include <QMetaObject>
#include <QPointer>

namespace tavorin::daemon {

MonitoredNetworkPathSource::MonitoredNetworkPathSource() {
    monitor_.start(
        [this](std::function<void()> call) {
            // Queued onto this object's event loop; Qt drops the call if the object is destroyed
            // first.
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
        },
        [this](const NetworkPath& path) {
            path_ = path;
            ssid_.reset();
            // Rules match the network in use: the interface carrying the default route.
            if (path.satisfied && !path.interfaces.empty() &&
                path.interfaces.front().type == NetworkInterface::Type::wifi)
                ssid_ = wifiNames_.ssid(path.interfaces.front().index);
            Q_EMIT pathChanged();
        });
}

MonitoredNetworkPathSource::~MonitoredNetworkPathSource() { monitor_.cancel(); }

}  // namespace tavorin::daemon
