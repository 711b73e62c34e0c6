// One application per session bus: on a bus of the test's own, the first claim owns the name,
// a later one makes the first come forward, and the name is free again once the first ends.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include "Platform/SingleInstance.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

class SingleInstanceTest : public ::testing::Test {
   protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is missing (scripts/setup installs it)";
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine(); }));
        address = QString::fromUtf8(bus.readLine()).trimmed();
    }
    void TearDown() override {
        for (const QString& name : connections) QDBusConnection::disconnectFromBus(name);
        bus.terminate();
        bus.waitForFinished(5000);
    }

    // A connection of its own, as another process has.
    QDBusConnection connect() {
        const QString name = QStringLiteral("launch-%1").arg(connections.size());
        connections.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }

    static constexpr const char* name = "com.tavorin.client.tests";
    QProcess bus;
    QString address;
    QStringList connections;
};

TEST_F(SingleInstanceTest, ALaterLaunchBringsTheFirstForward) {
    auto first = std::make_unique<SingleInstance>(QString::fromLatin1(name), connect());
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activated, [&] { ++activations; });
    ASSERT_EQ(first->claim(), SingleInstance::Role::first);

    SingleInstance second(QString::fromLatin1(name), connect());
    EXPECT_EQ(second.claim(), SingleInstance::Role::forwarded);
    EXPECT_EQ(activations, 1);

    // The first one ends: the next launch runs the application.
    first.reset();
    SingleInstance third(QString::fromLatin1(name), connect());
    EXPECT_EQ(third.claim(), SingleInstance::Role::first);
}

TEST_F(SingleInstanceTest, AnOwnerThatDoesNotAnswerIsTold) {
    QDBusConnection squatter = connect();
    ASSERT_TRUE(squatter.registerService(QString::fromLatin1(name)));
    SingleInstance later(QString::fromLatin1(name), connect());
    EXPECT_EQ(later.claim(), SingleInstance::Role::unanswered);
}

TEST_F(SingleInstanceTest, WithoutABusEveryLaunchRunsOnItsOwn) {
    SingleInstance alone(QString::fromLatin1(name),
                         QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("no-bus")));
    EXPECT_EQ(alone.claim(), SingleInstance::Role::first);
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST(SingleInstancePath, FollowsTheName) {
    EXPECT_EQ(SingleInstance::objectPath(QStringLiteral("com.tavorin.client")), "/com/tavorin/client");
    EXPECT_EQ(SingleInstance::objectPath(QStringLiteral("com.tavorin.my-client")), "/com/tavorin/my_client");
}

}  // namespace
}  // namespace tavorin
