#pragma once
// Whether the desktop shows tray icons now: a StatusNotifierItem host on the session bus or an
// XEmbed tray on the X screen. Tells each change, so that the application quits on closing its
// window while nothing could bring the window back.
#include <QObject>
#include <functional>

class QDBusServiceWatcher;

namespace tavorin {

class TrayPresence : public QObject {
    Q_OBJECT
   public:
    // `probe` asks the desktop (QSystemTrayIcon::isSystemTrayAvailable unless given).
    explicit TrayPresence(std::function<bool()> probe = {}, QObject* parent = nullptr);

    bool available() const { return available_; }

   public Q_SLOTS:
    // Asks the probe again; the watchers call it on every change they see.
    void recheck();

   Q_SIGNALS:
    void changed(bool available);

   private:
    std::function<bool()> probe_;
    bool available_;
    QDBusServiceWatcher* hosts_;
};

}  // namespace tavorin
