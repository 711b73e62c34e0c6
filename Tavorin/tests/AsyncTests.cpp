#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "Platform/Async.h"
#include "clientcore/Errors.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;

TEST(CancellationToken, CopiesShareOneStateThatStaysCancelled) {
    CancellationToken token;
    const CancellationToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.throwIfCancelled());
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    token.cancel();  // a second cancel changes nothing
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(CancellationToken().isCancelled());
    EXPECT_NE(token, CancellationToken());
}

TEST(CancellationToken, ObserversRunOnceOnCancelOrAtOnceWhenAlreadyCancelled) {
    CancellationToken token;
    int early = 0;
    int dropped = 0;
    const auto observation = token.onCancel([&] { ++early; });
    auto droppedObservation = token.onCancel([&] { ++dropped; });
    droppedObservation.reset();
    EXPECT_EQ(early, 0);
    token.cancel();
    token.cancel();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    const auto lateObservation = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancellationToken, CancelFromAnotherThreadRunsTheObserverThere) {
    CancellationToken token;
    std::atomic<bool> ranElsewhere{false};
    const auto mainThread = std::this_thread::get_id();
    const auto observation = token.onCancel([&] { ranElsewhere = std::this_thread::get_id() != mainThread; });
    std::thread([token] { token.cancel(); }).join();
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationError, IsNotAnErrorScreensShow) {
    static_assert(!std::is_base_of_v<clientcore::Error, CancellationError>);
    EXPECT_STREQ(CancellationError().what(), "cancelled");
}

QCoro::Task<std::string> backgroundWork(QThread*& workThread, QThread*& resumedOn) {
    std::string result = co_await runInBackground([&workThread] {
        workThread = QThread::currentThread();
        return std::string("done");
    });
    resumedOn = QThread::currentThread();
    co_return result;
}

TEST(RunInBackground, WorksOffTheMainThreadAndResumesOnIt) {
    QThread* workThread = nullptr;
    QThread* resumedOn = nullptr;
    EXPECT_EQ(test::waitFor(backgroundWork(workThread, resumedOn)), "done");
    EXPECT_NE(workThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(RunInBackground, PassesExceptionsAndVoidWork) {
    auto failing = runInBackground([]() -> int { throw std::runtime_error("refused"); });
    EXPECT_THROW(test::waitFor(std::move(failing)), std::runtime_error);

    std::atomic<int> calls{0};
    test::waitFor(runInBackground([&calls] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(RunInBackground, OwnsWorkWhoseCapturesHaveDestructors) {
    // Each capture is destroyed exactly once: the use count falls back to one.
    const auto owned = std::make_shared<std::string>("kept");
    EXPECT_EQ(test::waitFor(runInBackground(
                  [owned, copy = std::string(100, 'x')] { return *owned + copy.substr(0, 1); })),
              "keptx");
    EXPECT_EQ(owned.use_count(), 1);
}

}  // namespace
}  // namespace tavorin
