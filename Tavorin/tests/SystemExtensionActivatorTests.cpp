/*
 * Drives SystemExtensionActivator through its injected System: a scripted unit, a service probe,
 * an install check and a clock that moves only when a test advances it. A call first checks the
 * installation and whether the service answers, then asks the unit without a prompt, and with one
 * only if authorization is required. After a start it polls until the service answers or the polls
 * run out. Concurrent callers share that one request and its outcome.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Platform/ClockSleep.h"
#include "Platform/FakeClock.h"
#include "State/SharedStorage.h"
#include "Tunnel/SystemExtensionActivator.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using Result = TunnelServiceUnit::Result;
using Kind = SystemExtensionActivator::State::Kind;

// systemd and polkit as the test scripts them: the prompt takes the user 1 s to answer.
struct FakeUnit final : TunnelServiceUnit {
    FakeClock& clock;
    Result plain;
    Result interactive;
    std::function<void()> onStarted;
    int calls = 0;

    FakeUnit(FakeClock& clock, Result plain, Result interactive)
        : clock(clock), plain(plain), interactive(interactive) {}

    // The call is counted before the wait, so a test sees a request whose prompt is still open.
    // The wait is on the fake clock and ends only when the test advances it by 1 s.
    QCoro::Task<Result> enableAndStart(bool prompt) override {
        ++calls;
        if (prompt) co_await sleepFor(clock, 1s);
        const auto result = prompt ? interactive : plain;
        // Runs before the result is returned, so the countdown to the first answer is set by the
        // time the activator polls.
        if (result == Result::started && onStarted) onStarted();
        co_return result;
    }
};

// One activate() call followed from the outside.
struct Caller {
    bool done = false;
    std::optional<ActivationError::Case> error;
};

// Turns the outcome into plain fields a test can read at any time. Only ActivationError is caught;
// after another exception `done` would stay false.
QCoro::Task<> call(SystemExtensionActivator& activator, Caller& caller) {
    try {
        co_await activator.activate();
    } catch (const ActivationError& error) {
        caller.error = error.errorCase();
    }
    caller.done = true;
}

struct SystemExtensionActivatorTests : testing::Test {
    // Declared first so that it is destroyed last: the unit and the activator both refer to it.
    FakeClock clock;
    bool answering = false;
    bool installed = true;
    std::shared_ptr<FakeUnit> unit;
    std::unique_ptr<SystemExtensionActivator> activator;
    QTemporaryDir shared;
    // Holds the calls, so that one still waiting lives on after start() returns.
    std::vector<QCoro::Task<>> running;

    // Logs go to a temporary directory for the test, which one test reads back.
    void SetUp() override { SharedStorage::directoryOverride = shared.path().toStdString(); }
    void TearDown() override { SharedStorage::directoryOverride.reset(); }

    // Builds a fresh unit and activator for the given answers. `pollsUntilAnswer` counts the
    // probes after a successful start up to the one that finds the service running.
    void make(Result plain, Result interactive, int pollsUntilAnswer = 1) {
        unit = std::make_shared<FakeUnit>(clock, plain, interactive);
        unit->onStarted = [this, pollsUntilAnswer] { answersAfter = pollsUntilAnswer; };
        SystemExtensionActivator::System system;
        system.serviceAnswers = [this]() -> QCoro::Task<bool> {
            // With 3 the probes after the start count 3, 2, 1 and the third one answers. At 0
            // there is no countdown and `answering` stays as the test set it.
            if (answersAfter > 0 && --answersAfter == 0) answering = true;
            co_return answering;
        };
        system.unit = unit;
        system.isInstalled = [this] { return installed; };
        system.clock = &clock;
        activator = std::make_unique<SystemExtensionActivator>(std::move(system));
    }

    void start(Caller& caller) { running.push_back(call(*activator, caller)); }

    int answersAfter = 0;
};

TEST_F(SystemExtensionActivatorTests, AServiceThatAnswersIsReadyWithoutAskingSystemd) {
    // Both answers are failures, so asking the unit by mistake could not end in ready.
    make(Result::failed, Result::failed);
    answering = true;
    Caller caller;
    start(caller);
    EXPECT_TRUE(caller.done);
    EXPECT_FALSE(caller.error);
    EXPECT_EQ(activator->state().kind, Kind::ready);
    EXPECT_EQ(unit->calls, 0);
    // Ready is final: later calls skip even the install check.
    installed = false;
    Caller later;
    start(later);
    EXPECT_TRUE(later.done && !later.error);
}

TEST_F(SystemExtensionActivatorTests, TwoCallersBeforeApprovalShareOneRequestAndResumeTogether) {
    make(Result::authorizationRequired, Result::started, 3);
    Caller first, second;
    start(first);
    start(second);
    EXPECT_EQ(activator->state().kind, Kind::waitingForApproval);
    EXPECT_FALSE(first.done || second.done);  // the prompt does not end the wait
    EXPECT_NE(SharedStorage::logs().find("等待在授权对话框中允许启用隧道服务"), std::string::npos);
    clock.advance(1s);  // the user approves
    // Two of the three polls pass and both callers still wait; the next interval brings the
    // answer.
    clock.advance(SystemExtensionActivator::answerPollInterval * 2);
    EXPECT_FALSE(first.done);
    clock.advance(SystemExtensionActivator::answerPollInterval);
    EXPECT_TRUE(first.done && second.done);
    EXPECT_FALSE(first.error || second.error);
    EXPECT_EQ(unit->calls, 2);  // one request: the plain call, then the one that may prompt
    EXPECT_EQ(activator->state().kind, Kind::ready);
}

TEST_F(SystemExtensionActivatorTests, FailuresFailEveryWaiterAndTheNextCallAsksAgain) {
    struct Row {
        Result plain, interactive;
        ActivationError::Case expected;
    };
    // Where the plain call is denied or fails, the interactive answer would be a start, so the
    // expected error also shows that no prompt followed. Authorization still required after the
    // prompt counts as denied.
    for (const auto& row :
         {Row{Result::authorizationRequired, Result::denied, ActivationError::Case::denied},
          Row{Result::authorizationRequired, Result::authorizationRequired, ActivationError::Case::denied},
          Row{Result::denied, Result::started, ActivationError::Case::denied},
          Row{Result::failed, Result::started, ActivationError::Case::failed},
          // started, but never answers
          Row{Result::started, Result::started, ActivationError::Case::failed}}) {
        // 1000 polls is more than the activator makes, so the started service stays silent until
        // it gives up.
        make(row.plain, row.interactive, row.plain == Result::started ? 1000 : 1);
        Caller first, second;
        start(first);
        start(second);
        // Long enough for the slowest path, the prompt's second plus every poll.
        clock.advance(1s +
                      SystemExtensionActivator::answerPollInterval * SystemExtensionActivator::answerPolls);
        ASSERT_TRUE(first.done && second.done);
        EXPECT_EQ(first.error, row.expected);
        EXPECT_EQ(second.error, row.expected);
        EXPECT_EQ(activator->state(),
                  (SystemExtensionActivator::State{Kind::failed, ActivationError(row.expected).message()}));
        // Failure is not final as ready is: the count has to grow once another caller comes.
        const int calls = unit->calls;
        Caller again;
        start(again);
        clock.advance(10s);
        EXPECT_GT(unit->calls, calls);  // a new request
    }
}

TEST_F(SystemExtensionActivatorTests, OutsideTheInstallPrefixNothingIsAsked) {
    // Both answers would succeed, so only the install check can stop the call. It leaves the state
    // unknown rather than failed.
    make(Result::started, Result::started);
    installed = false;
    Caller caller;
    start(caller);
    EXPECT_EQ(caller.error, ActivationError::Case::notInApplications);
    EXPECT_EQ(activator->state().kind, Kind::unknown);
    EXPECT_EQ(unit->calls, 0);
    EXPECT_EQ(ActivationError(ActivationError::Case::notInApplications).message(),
              "请先用 cmake --install 安装 Pellux，再从安装位置打开。");
}

}  // namespace
}  // namespace tavorin
