#pragma once
// Whether the session bus has a Secret Service: the benchmarks of the real keyring run only
// inside a session that has one (bench/run-storage-benches gives them one).
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace benchprobe {

inline bool secretServiceAnswers() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

}  // namespace benchprobe
