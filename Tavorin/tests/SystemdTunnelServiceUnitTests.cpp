#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "Platform/TunnelServiceUnit.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using Result = TunnelServiceUnit::Result;

// systemd's manager on a private name of the session bus, with polkit's answer scripted: a
// call that may not prompt is refused as needing interaction; one that may gets `answer`.
class FakeSystemd final : public QDBusVirtualObject {
   public:
    enum class Answer { approve, dismiss, noSuchUnit };
    Answer answer = Answer::approve;
    QStringList calls;  // member, "+" when the call allowed a prompt

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False tells Qt that the object did not handle the message; such messages are not
        // recorded.
        if (message.interface() != "org.freedesktop.systemd1.Manager") return false;
        // The flag travels in the message itself, so this checks what the unit really sent.
        const bool prompt = message.isInteractiveAuthorizationAllowed();
        calls << message.member() + (prompt ? "+" : "");
        QDBusMessage reply;
        if (!prompt)
            reply = message.createErrorReply("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                                             "ask");
        else if (answer == Answer::dismiss)
            reply = message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "dismissed");
        else if (answer == Answer::noSuchUnit && message.member() == "StartUnit")
            reply = message.createErrorReply("org.freedesktop.systemd1.NoSuchUnit", "no unit");
        else if (message.member() == "StartUnit" &&
                 message.arguments().value(0).toString() != QString(tunnelServiceUnitName))
            reply = message.createErrorReply("org.freedesktop.systemd1.NoSuchUnit", "wrong unit");
        else
            reply = message.createReply();
        // The handler sends its own reply; returning true then tells Qt that the message is dealt
        // with.
        connection.send(reply);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

struct SystemdTunnelServiceUnitTests : testing::Test {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A connection of its own, so that calls really cross the bus with their flags.
    QDBusConnection systemdSide = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-systemd");
    QString service = "org.freedesktop.systemd1";
    FakeSystemd systemd;

    void SetUp() override {
        // GoogleTest still runs TearDown after a skip here, which is why that checks the
        // connection again.
        if (!bus.isConnected() || !systemdSide.isConnected()) GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(systemdSide.registerService(service));
        ASSERT_TRUE(systemdSide.registerVirtualObject("/org/freedesktop/systemd1", &systemd));
    }
    void TearDown() override {
        if (!systemdSide.isConnected()) return;
        systemdSide.unregisterObject("/org/freedesktop/systemd1");
        systemdSide.unregisterService(service);
        // Qt keeps connections by name, and asking for a name still in use would hand back the old
        // one.
        QDBusConnection::disconnectFromBus("fake-systemd");
    }
};

TEST_F(SystemdTunnelServiceUnitTests, MapsPolkitsAnswersAndStartsTheUnitOnlyOnceApproved) {
    SystemdTunnelServiceUnit unit(bus);
    EXPECT_EQ(test::waitFor(unit.enableAndStart(false)), Result::authorizationRequired);
    EXPECT_EQ(test::waitFor(unit.enableAndStart(true)), Result::started);
    // The refused first attempt stops after one call. The approved one enables the unit, reloads
    // the manager and then starts it, with a prompt allowed on all three.
    EXPECT_EQ(systemd.calls, (QStringList{"EnableUnitFiles", "EnableUnitFiles+", "Reload+", "StartUnit+"}));

    systemd.answer = FakeSystemd::Answer::dismiss;
    EXPECT_EQ(test::waitFor(unit.enableAndStart(true)), Result::denied);
    // Enabling and reloading succeed here and only the start reports an error, which must count as
    // a failure and not as a refusal by the user.
    systemd.answer = FakeSystemd::Answer::noSuchUnit;
    EXPECT_EQ(test::waitFor(unit.enableAndStart(true)), Result::failed);
}

TEST(SystemdTunnelServiceUnitNoBus, WithoutABusTheStartFails) {
    // A name Qt does not know gives a disconnected connection, so the call has to end in a result
    // instead of waiting for a reply.
    SystemdTunnelServiceUnit unit(QDBusConnection("no such connection"));
    EXPECT_EQ(test::waitFor(unit.enableAndStart(true)), Result::failed);
}

}  // namespace
}  // namespace tavorin
