/*
 * Checks that delayed calls run in due order and stop when their handle is cancelled, replaced or
 * destroyed, first on a clock moved by hand and then on one driven by the Qt event loop. FakeClock
 * time moves only through advance(), so those tests compare exact times; the EventLoopClock tests
 * wait real milliseconds in runLoopUntil. Each scheduled call lives as long as the ScheduledCall
 * that after() returns, so the tests keep handles in variables even where they never read them.
 * The coroutine sleep is tested on the fake clock too.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/ClockSleep.h"
#include "Platform/FakeClock.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, AdvanceRunsDueCallsInTimeOrderWithTiesInSchedulingOrder) {
    FakeClock clock(100s);
    std::vector<std::string> ran;
    std::vector<Clock::Duration> seenAt;
    auto late = clock.after(5s, [&] { ran.push_back("late"); });
    auto early = clock.after(2s, [&] {
        ran.push_back("early");
        // Reads the time from inside the call: it is 102s, not the 103s that advance(3s) ends at,
        // so the clock steps to each due time in turn.
        seenAt.push_back(clock.now());
    });
    auto tieA = clock.after(3s, [&] { ran.push_back("tieA"); });
    auto tieB = clock.after(3s, [&] { ran.push_back("tieB"); });
    // A negative delay counts as due now: the next due time below is 100s, not 99s.
    auto negative = clock.after(-1s, [&] { ran.push_back("now"); });
    EXPECT_TRUE(ran.empty()) << "after() never runs a call itself";
    EXPECT_EQ(clock.pendingCount(), 5u);
    EXPECT_EQ(clock.nextDue(), 100s);

    // From 100s to 103s this runs "now" (100s), "early" (102s) and both ties (103s, the end is
    // included); "late" waits for 105s.
    clock.advance(3s);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "tieA", "tieB"}));
    EXPECT_EQ(seenAt, std::vector<Clock::Duration>{102s});
    EXPECT_EQ(clock.now(), 103s);
    EXPECT_FALSE(early.pending());
    EXPECT_TRUE(late.pending());

    clock.advance(1999ms);
    EXPECT_EQ(ran.size(), 4u) << "one millisecond short of the due time";
    clock.advance(1ms);
    EXPECT_EQ(ran.back(), "late");
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(clock.nextDue(), std::nullopt);
}

TEST(FakeClock, CallsScheduledByCallsRunWithinTheSameAdvanceWhenDue) {
    FakeClock clock;
    std::vector<Clock::Duration> ticks;
    ScheduledCall next;
    // A std::function can be captured by reference and scheduled again from its own body, which an
    // auto lambda could not name.
    std::function<void()> tick = [&] {
        ticks.push_back(clock.now());
        next = clock.after(1s, tick);  // replaces the handle of the call that is running
    };
    next = clock.after(1s, tick);
    // Declared outside the callback, since a handle local to it would be destroyed on return and
    // cancel the call.
    ScheduledCall zeroDelay;
    auto halfway = clock.after(2500ms, [&] {
        // A zero delay inside a call is still due within this advance.
        zeroDelay = clock.after(0s, [&] { ticks.push_back(-clock.now()); });
    });
    // Ticks fall at 1s, 2s and 3s; the call at 2.5s adds the zero-delay one, which records its
    // time negated to stand out. The tick at 3s schedules the next for 4s, past this advance.
    clock.advance(3s);
    EXPECT_EQ(ticks, (std::vector<Clock::Duration>{1s, 2s, -2500ms, 3s}));
    EXPECT_TRUE(next.pending());
    EXPECT_EQ(clock.nextDue(), 4s);
}

TEST(FakeClock, CancelledOrDestroyedHandlesNeverRun) {
    FakeClock clock;
    int ran = 0;
    auto cancelled = clock.after(1s, [&] { ++ran; });
    cancelled.cancel();
    cancelled.cancel();  // a second cancel is harmless
    {
        auto dropped = clock.after(1s, [&] { ++ran; });
    }
    auto replaced = clock.after(1s, [&] { ++ran; });
    // Assigning over a handle drops the call it held. This one adds 10, so a final 10 proves that
    // it ran once and no other counter call did.
    replaced = clock.after(2s, [&] { ran += 10; });
    ScheduledCall victim = clock.after(2s, [&] { ++ran; });
    auto killer = clock.after(1s, [&] { victim.cancel(); });  // cancelled by an earlier call
    EXPECT_FALSE(cancelled.pending());
    // Left are the replacement, the victim and the killer, which runs at 1s and so removes the
    // victim before 2s.
    EXPECT_EQ(clock.pendingCount(), 3u);
    clock.advance(10s);
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(ScheduledCall().pending());
}

TEST(FakeClock, HandlesMayOutliveTheClockAndTimeNeverGoesBack) {
    // Outlives the inner block, so the clock is destroyed first and the handle must cope with
    // that.
    ScheduledCall survivor;
    {
        FakeClock clock;
        survivor = clock.after(1s, [] { FAIL() << "the clock is gone"; });
        EXPECT_THROW(clock.advance(-1ms), std::invalid_argument);
    }
    EXPECT_FALSE(survivor.pending());
    survivor.cancel();
}

TEST(FakeClock, AdvanceFromInsideACallIsRefused) {
    FakeClock clock;
    bool refused = false;
    auto call = clock.after(1s, [&] {
        try {
            clock.advance(1s);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    // The refusal is caught within the call, so this outer advance still finishes at 1s; a nested
    // advance that ran would have moved the time further.
    clock.advance(1s);
    EXPECT_TRUE(refused);
    EXPECT_EQ(clock.now(), 1s);
}

TEST(ClockSleep, ResumesTheCoroutineWhenTheDelayHasPassedAndAZeroDelayDoesNotWait) {
    FakeClock clock;
    std::vector<Clock::Duration> wokeAt;
    // The coroutine reaches its captures through this lambda object, which therefore has to
    // outlive every task it starts.
    auto sleeper = [&](Clock::Duration delay) -> QCoro::Task<> {
        co_await sleepFor(clock, delay);
        wokeAt.push_back(clock.now());
    };
    // Both finish before the calls return, without any advance and without leaving a pending call.
    auto zero = sleeper(0s);
    auto negative = sleeper(-1s);
    EXPECT_EQ(wokeAt, (std::vector<Clock::Duration>{0s, 0s}));
    EXPECT_EQ(clock.pendingCount(), 0u);

    auto later = sleeper(3s);
    auto sooner = sleeper(1s);
    clock.advance(2999ms);
    EXPECT_EQ(wokeAt, (std::vector<Clock::Duration>{0s, 0s, 1s}));
    clock.advance(1ms);
    EXPECT_EQ(wokeAt, (std::vector<Clock::Duration>{0s, 0s, 1s, 3s}));
    EXPECT_TRUE(later.isReady());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Spins the event loop until `done` or a real deadline (the calls here wait milliseconds).
void runLoopUntil(const bool& done, std::chrono::milliseconds limit = 5s) {
    QEventLoop loop;
    // Ends the loop after the limit, so a call that never comes fails an expectation instead of
    // hanging the run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(limit);
    // A plain bool sends no signal, so it is looked at every millisecond.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    poll.start(1);
    loop.exec();
}

TEST(EventLoopClock, RunsCallsOnTheEventLoopAfterTheirDelay) {
    EventLoopClock clock;
    const Clock::Duration start = clock.now();
    std::vector<int> order;
    bool done = false;
    auto second = clock.after(30ms, [&] {
        order.push_back(2);
        done = true;
    });
    auto first = clock.after(0ms, [&] { order.push_back(1); });
    EXPECT_TRUE(order.empty()) << "a zero delay still waits for the event loop";
    runLoopUntil(done);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Only a lower bound: a busy machine may run the call later.
    EXPECT_GE(clock.now() - start, 30ms);
    EXPECT_FALSE(second.pending());
}

TEST(EventLoopClock, CancelledCallsNeverRunAndACallMayDropItsOwnHandle) {
    // On the heap, so the test can destroy the clock while a call is pending.
    auto clock = std::make_unique<EventLoopClock>();
    int ran = 0;
    bool done = false;
    auto cancelled = clock->after(1ms, [&] { ++ran; });
    cancelled.cancel();
    {
        auto dropped = clock->after(1ms, [&] { ++ran; });
    }
    std::optional<ScheduledCall> self;
    // Due after the 1ms calls above, which gives them time to show up if cancelling had failed.
    self = clock->after(5ms, [&] {
        self.reset();  // destroys the handle of the running call
        done = true;
    });
    runLoopUntil(done);
    EXPECT_EQ(ran, 0);

    auto orphan = clock->after(1ms, [&] { ++ran; });
    clock.reset();
    EXPECT_FALSE(orphan.pending());
    QCoreApplication::processEvents();
    orphan.cancel();
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tavorin
