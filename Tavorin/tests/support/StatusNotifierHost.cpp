/*
 * Plays the tray's watcher on a given bus and acts on the registered items as a user would.
 * start() exports this object and then claims the watcher's name; each item that registers is kept
 * as a service and path pair. Callers pass such a pair back in to read a property, open the menu
 * or click an entry, all through blocking D-Bus calls. The two menu operations first ask the item
 * where its menu lives, and stop() gives the name back and forgets the items.
 */
#include "support/StatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace tavorin::test {

namespace {

constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* menuInterface = "com.canonical.dbusmenu";
// Bounds each blocking call, so a silent item ends in an error reply after ten seconds instead of
// hanging the test.
constexpr int callTimeoutMs = 10'000;

// A layout node: (id, properties, children as variants of nodes), read to its top level.
StatusNotifierHost::MenuEntry readEntry(const QDBusArgument& node) {
    StatusNotifierHost::MenuEntry entry;
    QVariantMap properties;
    node.beginStructure();
    node >> entry.id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        // Nested children are dropped but must still be read: the argument is a stream, and
        // atEnd() turns true once each element has been taken out.
        QDBusVariant child;
        node >> child;
    }
    node.endArray();
    node.endStructure();
    entry.label = properties.value(QStringLiteral("label")).toString();
    // A property left out means its default, so an entry with an empty map comes out enabled,
    // visible, unlabelled and not a separator.
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    entry.separator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    return entry;
}

}  // namespace

StatusNotifierHost::StatusNotifierHost(QDBusConnection bus) : bus_(std::move(bus)) {}

StatusNotifierHost::~StatusNotifierHost() { stop(); }

bool StatusNotifierHost::start() {
    if (!bus_.isConnected()) return false;
    // The object goes up before the name is claimed, so a client that reacts to the name finds the
    // object already answering.
    if (!bus_.registerObject(QString::fromLatin1(watcherPath), this,
                             QDBusConnection::ExportScriptableSlots |
                                 QDBusConnection::ExportScriptableSignals |
                                 QDBusConnection::ExportAllProperties))
        return false;
    started_ = bus_.registerService(QString::fromLatin1(watcherService));
    return started_;
}

void StatusNotifierHost::stop() {
    // Lets the destructor run after an explicit stop(), or after a start() that failed, without
    // releasing a name that is not held.
    if (!started_) return;
    started_ = false;
    bus_.unregisterService(QString::fromLatin1(watcherService));
    bus_.unregisterObject(QString::fromLatin1(watcherPath));
    items_.clear();
}

QStringList StatusNotifierHost::registeredItems() const {
    QStringList names;
    for (const Item& item : items_) names << item.service + item.path;
    return names;
}

// Must be reached through the bus, because message() describes the D-Bus call being handled. A
// caller ":1.42" sending "/Tray" is stored as ":1.42" with "/Tray". Repeated registrations are
// each kept.
void StatusNotifierHost::RegisterStatusNotifierItem(const QString& serviceOrPath) {
    // An item names its bus name (found at the usual path) or its path (on the caller's name).
    Item item = serviceOrPath.startsWith(QLatin1Char('/'))
                    ? Item{message().service(), serviceOrPath}
                    : Item{serviceOrPath, QStringLiteral("/StatusNotifierItem")};
    items_.push_back(item);
    Q_EMIT StatusNotifierItemRegistered(item.service + item.path);
}

void StatusNotifierHost::RegisterStatusNotifierHost(const QString&) {}

QVariant StatusNotifierHost::itemProperty(const Item& item, const QString& name) const {
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(itemInterface) << name;
    const QDBusMessage reply = bus_.call(get, QDBus::Block, callTimeoutMs);
    // An error, a timeout and an empty reply all give an invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString StatusNotifierHost::menuPath(const Item& item) const {
    // A failed read converts to an empty path, which openMenu() and click() take to mean that
    // there is no menu.
    return itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

std::optional<std::vector<StatusNotifierHost::MenuEntry>> StatusNotifierHost::openMenu(
    const Item& item) const {
    const QString path = menuPath(item);
    if (path.isEmpty()) return std::nullopt;
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(
        item.service, path, QString::fromLatin1(menuInterface), QStringLiteral("AboutToShow"));
    // Id 0 is the menu's root. The call comes before GetLayout so that an item which fills its
    // menu on demand can do so; its reply is ignored.
    aboutToShow << 0;
    bus_.call(aboutToShow, QDBus::Block, callTimeoutMs);
    QDBusMessage layout = QDBusMessage::createMethodCall(
        item.service, path, QString::fromLatin1(menuInterface), QStringLiteral("GetLayout"));
    // Root 0, a depth of 1 for direct children alone, and an empty name list, which asks for all
    // properties.
    layout << 0 << 1 << QStringList();
    const QDBusMessage reply = bus_.call(layout, QDBus::Block, callTimeoutMs);
    // The reply holds a revision first and the layout second, hence the two arguments and the
    // index 1 below.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return std::nullopt;
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    std::vector<MenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    root.beginStructure();
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        entries.push_back(readEntry(child.variant().value<QDBusArgument>()));
    }
    root.endArray();
    root.endStructure();
    return entries;
}

bool StatusNotifierHost::click(const Item& item, int entry) const {
    const QString path = menuPath(item);
    if (path.isEmpty()) return false;
    QDBusMessage event = QDBusMessage::createMethodCall(
        item.service, path, QString::fromLatin1(menuInterface), QStringLiteral("Event"));
    // The event's data has the D-Bus type variant, so the 0 is wrapped; a bare integer would
    // change the call's signature.
    event << entry << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    return bus_.call(event, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace tavorin::test
