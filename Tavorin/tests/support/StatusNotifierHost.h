#pragma once
// A desktop's tray host on a session bus, as a panel is: it owns org.kde.StatusNotifierWatcher,
// records the StatusNotifierItems that register, reads an item's properties, and opens its
// menu and clicks an entry over com.canonical.dbusmenu.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace tavorin::test {

class StatusNotifierHost : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

   public:
    struct Item {
        QString service;
        QString path;
    };
    struct MenuEntry {
        int id = 0;
        QString label;  // mnemonics as sent ("&&" for "&")
        bool enabled = true;
        bool visible = true;
        bool separator = false;
    };

    explicit StatusNotifierHost(QDBusConnection bus);
    ~StatusNotifierHost() override;

    // Takes the watcher's name; false when the bus refuses it.
    bool start();
    // The tray goes away.
    void stop();

    const std::vector<Item>& items() const { return items_; }
    QVariant itemProperty(const Item& item, const QString& name) const;
    // What the menu shows once opened, top level only; nullopt when the item gives none.
    std::optional<std::vector<MenuEntry>> openMenu(const Item& item) const;
    bool click(const Item& item, int entry) const;

    QStringList registeredItems() const;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

   public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& serviceOrPath);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

   Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

   private:
    QString menuPath(const Item& item) const;

    QDBusConnection bus_;
    std::vector<Item> items_;
    bool started_ = false;
};

}  // namespace tavorin::test
