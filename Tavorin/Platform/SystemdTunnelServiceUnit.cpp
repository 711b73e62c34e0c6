/*
 * Enables and starts the tunnel's systemd unit through three manager calls, each awaited before
 * the next is sent: EnableUnitFiles, Reload and StartUnit. resultOf() translates every reply, and
 * the first error ends the sequence with its result. A refusal at the last step therefore leaves
 * the unit enabled.
 */
#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include "Platform/TunnelServiceUnit.h"

namespace tavorin {
namespace {

// A prompt waits for the user: allow a few minutes before giving up on the call.
constexpr int interactiveTimeoutMs = 5 * 60 * 1000;
constexpr int plainTimeoutMs = 25 * 1000;

TunnelServiceUnit::Result resultOf(const QDBusMessage& reply) {
    // For the first two calls this value means only that the step went through and the next may
    // follow.
    if (reply.type() != QDBusMessage::ErrorMessage) return TunnelServiceUnit::Result::started;
    const auto name = reply.errorName();
    // The answer when authorization needs a prompt and the message did not allow one.
    if (name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
        return TunnelServiceUnit::Result::authorizationRequired;
    if (name == "org.freedesktop.DBus.Error.AccessDenied" ||
        name == "org.freedesktop.DBus.Error.AuthFailed" ||
        name.startsWith("org.freedesktop.PolicyKit1.Error"))
        return TunnelServiceUnit::Result::denied;
    qWarning("systemd refused the tunnel service: %s", qPrintable(name));
    return TunnelServiceUnit::Result::failed;
}

QDBusMessage managerCall(const char* method, bool interactive) {
    auto message = QDBusMessage::createMethodCall("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                                  "org.freedesktop.systemd1.Manager", method);
    message.setInteractiveAuthorizationAllowed(interactive);
    return message;
}

}  // namespace

QCoro::Task<TunnelServiceUnit::Result> SystemdTunnelServiceUnit::enableAndStart(bool interactive) {
    // The copy lives in the coroutine, so no step after a suspension reads the member.
    auto bus = bus_;
    if (!bus.isConnected()) co_return Result::failed;
    const int timeout = interactive ? interactiveTimeoutMs : plainTimeoutMs;

    auto enable = managerCall("EnableUnitFiles", interactive);
    // The flags: not for this boot only, and replace links that stand in the way.
    enable << QStringList{QString::fromLatin1(tunnelServiceUnitName)} << false << true;
    auto enabling = bus.asyncCall(enable, timeout);
    const QDBusMessage enabled = co_await enabling;
    if (const auto result = resultOf(enabled); result != Result::started) co_return result;

    // The unit file changed: systemd reads it again before starting it.
    auto reloading = bus.asyncCall(managerCall("Reload", interactive), timeout);
    const QDBusMessage reloaded = co_await reloading;
    if (const auto result = resultOf(reloaded); result != Result::started) co_return result;

    auto start = managerCall("StartUnit", interactive);
    // The reply comes once the job is queued, so started means accepted, not yet running.
    start << QString::fromLatin1(tunnelServiceUnitName) << QStringLiteral("replace");
    auto starting = bus.asyncCall(start, timeout);
    const QDBusMessage started = co_await starting;
    co_return resultOf(started);
}

}  // namespace tavorin
