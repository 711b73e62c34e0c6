/*
 * Keeps both wishes in one process-wide struct, filled on first use by blocking D-Bus calls to the
 * settings portal. Getters and setters reach it through the same function, so even a setter called
 * first triggers the read and then overwrites the result. Without a bus, or on an error or an
 * unsuitable type, a wish stays false.
 */
#include "Kit/KitAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>
#include <optional>

namespace tavorin::KitAccessibility {
namespace {

// The limit is for each call; with two settings read, the first use can wait about a second.
constexpr int portalTimeoutMs = 500;

// org.freedesktop.portal.Settings.Read answers a variant wrapped in a variant.
std::optional<QVariant> portalSetting(const QString& nameSpace, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << nameSpace << key;
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

struct Settings {
    bool reduceMotion = false;
    bool reduceTransparency = false;
};

Settings& settings() {
    static Settings current = [] {
        Settings read;
        // The setting says that animations are on, so it is inverted. The strict type check
        // matters: a value that cannot convert would read as false and pass for a wish to reduce
        // motion.
        if (const auto animations = portalSetting(QStringLiteral("org.gnome.desktop.interface"),
                                                  QStringLiteral("enable-animations"));
            animations && animations->typeId() == QMetaType::Bool)
            read.reduceMotion = !animations->toBool();
        // Only the value 1 counts as a request; other numbers leave transparency on.
        if (const auto contrast =
                portalSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"));
            contrast && contrast->canConvert<uint>())
            read.reduceTransparency = contrast->toUInt() == 1;
        return read;
    }();
    return current;
}

}  // namespace

bool reduceMotion() { return settings().reduceMotion; }
bool reduceTransparency() { return settings().reduceTransparency; }
void setReduceMotion(bool reduce) { settings().reduceMotion = reduce; }
void setReduceTransparency(bool reduce) { settings().reduceTransparency = reduce; }

}  // namespace tavorin::KitAccessibility
