#include "Shell/Tray/TrayPresence.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace tavorin {

TrayPresence::TrayPresence(std::function<bool()> probe, QObject* parent)
    : QObject(parent),
      probe_(probe ? std::move(probe) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      available_(probe_()),
      hosts_(new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                     QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange,
                                     this)) {
    connect(hosts_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayPresence::recheck);
    // The X tray's manager window coming and going, as Qt's own XEmbed icon follows it. The
    // native interface is a QObject (its only base) whose header Qt keeps private.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        connect(reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface()),
                SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(recheck()));
}

void TrayPresence::recheck() {
    const bool now = probe_();
    if (now == available_) return;
    available_ = now;
    Q_EMIT changed(now);
}

}  // namespace tavorin
