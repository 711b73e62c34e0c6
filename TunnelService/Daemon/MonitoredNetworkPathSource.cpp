#include "MonitoredNetworkPathSource.h"

#include <QMetaObject>
#include <QPointer>

namespace tavorin::daemon {

MonitoredNetworkPathSource::MonitoredNetworkPathSource() {
    monitor_.start(
        [this](std::function<void()> call) {
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
        },
        [this](const NetworkPath& path) {
            path_ = path;
            Q_EMIT pathChanged();
        });
}

MonitoredNetworkPathSource::~MonitoredNetworkPathSource() { monitor_.cancel(); }

}  // namespace tavorin::daemon
