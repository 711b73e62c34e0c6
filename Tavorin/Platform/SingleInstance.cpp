/*
 * Claims a well-known bus name for this process, or hands the launch over to the process that
 * holds it. claim() exports this object at a path derived from the name, requests the name and,
 * when refused, withdraws the object and calls Activate on the holder, where the call comes out as
 * the activated() signal. The destructor gives name and object back only after a successful claim.
 */
#include "Platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "BuildInfo.h"

namespace tavorin {

namespace {
constexpr const char* applicationInterface = "org.freedesktop.Application";
}  // namespace

QString SingleInstance::defaultName() { return QString::fromLatin1(buildinfo::bundleIdentifier); }

QString SingleInstance::objectPath(const QString& name) {
    QString path = QLatin1Char('/') + name;
    // A bus object path may not contain a hyphen: org.example.my-app becomes /org/example/my_app.
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::SingleInstance(QString name, QDBusConnection bus, QObject* parent)
    : QObject(parent), name_(std::move(name)), path_(objectPath(name_)), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (!owner_) return;
    // The name goes first, the reverse of claim(), so it is never held without its object.
    bus_.unregisterService(name_);
    bus_.unregisterObject(path_);
}

SingleInstance::Role SingleInstance::claim() {
    if (!bus_.isConnected() || bus_.interface() == nullptr) return Role::first;
    // The object answers before the name is taken, so that no later launch finds the name
    // without it.
    if (!bus_.registerObject(path_, this, QDBusConnection::ExportScriptableSlots)) return Role::first;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
        bus_.interface()->registerService(name_, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!taken.isValid() || taken.value() == QDBusConnectionInterface::ServiceRegistered) {
        // An invalid reply means the request itself failed: the launch still runs as first, but
        // owns nothing to release later.
        owner_ = taken.isValid();
        if (!owner_) bus_.unregisterObject(path_);
        return Role::first;
    }
    bus_.unregisterObject(path_);
    QDBusMessage activate = QDBusMessage::createMethodCall(name_, path_, QLatin1String(applicationInterface),
                                                           QStringLiteral("Activate"));
    activate << QVariantMap();
    const QDBusMessage answer = bus_.call(activate, QDBus::BlockWithGui, answerTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Role::forwarded : Role::unanswered;
}

void SingleInstance::Activate(const QVariantMap&) { Q_EMIT activated(); }

}  // namespace tavorin
