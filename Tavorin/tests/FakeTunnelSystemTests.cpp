/*
 * Exercises the scripted tunnel system on a clock that moves when a test advances it. A test sets
 * the system's public fields, such as startSteps, replies, saveFailure or operationDelay, then
 * drives a configuration's session and reads back what the system stored or recorded. Starting and
 * stopping return before their status changes are seen: even a step due at 0ms needs
 * clock.advance(0ms). The fixture collects notifications from the system as a whole, across
 * sessions.
 */
#include <gtest/gtest.h>

#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;

using Reply = FakeTunnelSystem::Reply;

struct FakeTunnelSystemTests : testing::Test {
    FakeClock clock;
    FakeTunnelSystem system{clock};
    std::vector<std::pair<TunnelSession*, TunnelStatus>> notified;

    // Reads the status inside the handler, so a notification sent before the session's own status
    // was updated would be recorded with the old value.
    void SetUp() override {
        QObject::connect(&system, &TunnelSystem::statusDidChange, [this](TunnelSession* session) {
            notified.emplace_back(session, session->status());
        });
    }

    // Saves before returning because an unsaved configuration has the status invalid and its
    // session refuses to start.
    std::shared_ptr<TunnelConfiguration> savedConfiguration() {
        auto configuration = system.makeConfiguration();
        configuration->isEnabled = true;
        test::waitFor(system.save(configuration));
        return configuration;
    }
};

TEST_F(FakeTunnelSystemTests, EveryObjectOfAConfigurationIsNotifiedWithItsStatusAlreadyRead) {
    auto configuration = savedConfiguration();
    // A second object for the same stored configuration; its session must follow a start made
    // through the first.
    auto other = test::waitFor(system.loadAll()).at(0);
    notified.clear();
    system.startSteps = {{0ms, TunnelStatus::connecting}, {500ms, TunnelStatus::connected}};
    test::waitFor(configuration->connection().start({{"secrets", "s"}}));
    EXPECT_EQ(configuration->connection().status(),
              TunnelStatus::disconnected);  // nothing until the clock moves
    clock.advance(0ms);
    EXPECT_EQ(other->connection().status(), TunnelStatus::connecting);
    clock.advance(500ms);
    // Two steps, each told to the sessions of both objects: 2 x 2 = 4.
    EXPECT_EQ(notified.size(), 4u);
    EXPECT_EQ(notified.back().second, TunnelStatus::connected);
    EXPECT_TRUE(configuration->connection().connectedDate().has_value());
    EXPECT_EQ(system.recorded(configuration->identifier()).starts.at(0).at("secrets"), "s");
}

TEST_F(FakeTunnelSystemTests, RepliesComeOnceAndPendingOnesCloseWithTheSession) {
    auto configuration = savedConfiguration();
    auto& session = configuration->connection();
    EXPECT_THROW(session.sendProviderMessage("stats-v1", [](auto) {}), TunnelSystemError);  // not running
    test::waitFor(session.start({}));
    clock.advance(0ms);
    system.replies = [](const QByteArray& message) {
        if (message == "late") return Reply::payload("true\n", 3500ms);
        if (message == "refused") return Reply::refuse();
        return Reply::silent();
    };
    std::vector<std::optional<QByteArray>> answers;
    auto record = [&](std::optional<QByteArray> reply) { answers.push_back(std::move(reply)); };
    session.sendProviderMessage("late", record);
    session.sendProviderMessage("gateway", record);
    EXPECT_THROW(session.sendProviderMessage("refused", record), TunnelSystemError);
    clock.advance(3500ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], QByteArray("true\n"));
    // The silent reply to "gateway" is the one still open; nothing but the end of the session will
    // close it.
    EXPECT_EQ(system.pendingReplies(configuration->identifier()), 1);
    session.stop();
    clock.advance(0ms);
    ASSERT_EQ(answers.size(), 2u);
    // An empty optional, unlike an empty byte array, means the session ended without an answer.
    EXPECT_FALSE(answers[1].has_value());
    // Failed sends count too: stats-v1 before the start, late, gateway and the refused one make
    // four.
    EXPECT_EQ(system.recorded(configuration->identifier()).messages.size(), 4u);
}

TEST_F(FakeTunnelSystemTests, ScriptedFailuresChangeNothing) {
    auto configuration = savedConfiguration();
    configuration->localizedDescription = "changed";
    system.saveFailure = TunnelSystemError(TunnelSystemError::Case::serviceFailed);
    EXPECT_THROW(test::waitFor(system.save(configuration)), TunnelSystemError);
    // The stored copy is apart from the object being edited, so the failed save leaves its
    // description empty.
    EXPECT_EQ(system.stored(configuration->identifier())->localizedDescription, "");
    system.startFailure = TunnelSystemError(TunnelSystemError::Case::serviceUnavailable);
    EXPECT_THROW(test::waitFor(configuration->connection().start({})), TunnelSystemError);
    EXPECT_TRUE(system.recorded(configuration->identifier()).starts.empty());

    auto unsaved = system.makeConfiguration();
    EXPECT_EQ(unsaved->connection().status(), TunnelStatus::invalid);
    // Cleared so that the next throw can come only from the configuration being unsaved.
    system.startFailure.reset();
    EXPECT_THROW(test::waitFor(unsaved->connection().start({})), TunnelSystemError);
}

TEST_F(FakeTunnelSystemTests, OperationsWaitOnTheClockAndTheLastErrorIsKept) {
    auto configuration = savedConfiguration();
    system.operationDelay = 2s;
    bool loaded = false;
    auto load = [&]() -> QCoro::Task<> {
        co_await system.loadAll();
        loaded = true;
    };
    // A QCoro task starts at once, so the load is already waiting when the clock moves. The lambda
    // has a name because its coroutine still reads the captures through it after resuming.
    auto loading = load();
    clock.advance(1999ms);
    EXPECT_FALSE(loaded);
    clock.advance(1ms);
    EXPECT_TRUE(loaded);
    system.setLastDisconnectError(configuration->identifier(),
                                  TunnelSystemError(TunnelSystemError::Case::tunnelExited));
    auto error = test::waitFor(configuration->connection().fetchLastDisconnectError());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), TunnelSystemError::Case::tunnelExited);
}

}  // namespace
}  // namespace tavorin
