/*
 * Runs small jobs through startOnWorker and checks the ways to reach their outcome: co_await,
 * take, then and waitFor. Where timing matters, a job blocks on a semaphore until the test
 * releases it, so the order of events is fixed rather than guessed. Jobs hold references to the
 * test's locals, so a test must see them finish before it returns. The last test covers
 * sideBySide, which runs one function for several numbered parts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatformLog.h"
#include "Platform/SideBySide.h"
#include "Platform/WorkerJob.h"
#include "support/LogLines.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;

// The name appears in the log line of a failure, and the counts below search for that text.
constexpr JobName testJob{platformLog, "the test's job"};

QThread* mainThread() { return QCoreApplication::instance()->thread(); }

// The references are kept across the suspension, so the caller's variables must live until the
// task ends. The test waits for it in the same expression.
QCoro::Task<std::string> awaitOnWorker(QThread*& workThread, QThread*& resumedOn) {
    auto work = [&workThread] {
        workThread = QThread::currentThread();
        return std::string("done");
    };
    std::string result = co_await startOnWorker(testJob, std::move(work));
    resumedOn = QThread::currentThread();
    co_return result;
}

TEST(WorkerJob, AwaitedWorksOffTheMainThreadAndResumesOnIt) {
    QThread* workThread = nullptr;
    QThread* resumedOn = nullptr;
    EXPECT_EQ(test::waitFor(awaitOnWorker(workThread, resumedOn)), "done");
    EXPECT_NE(workThread, mainThread());
    EXPECT_EQ(resumedOn, mainThread());
}

QCoro::Task<int> awaitFailing() {
    // The return type is spelled out because a body that only throws would be deduced as void.
    auto work = []() -> int { throw std::runtime_error("refused by the test"); };
    co_return co_await startOnWorker(testJob, std::move(work));
}

TEST(WorkerJob, AFailureReachesEveryRoadAndIsLoggedOnceWithItsCause) {
    // Made before the first job, since it holds only lines written during its life.
    const test::LogLines log;
    EXPECT_THROW(test::waitFor(awaitFailing()), std::runtime_error);
    EXPECT_THROW(
        startOnWorker(testJob, []() -> int { throw std::runtime_error("refused by the test"); }).take(),
        std::runtime_error);

    QObject context;
    std::optional<std::string> failure;
    startOnWorker(testJob, []() -> int { throw std::runtime_error("refused by the test"); })
        .then(
            &context, [](int) { ADD_FAILURE() << "a failed job delivered a result"; },
            [&failure](const std::exception_ptr& error) {
                // An exception_ptr can't be read directly; rethrowing it is the way to get at the
                // message.
                try {
                    std::rethrow_exception(error);
                } catch (const std::runtime_error& thrown) {
                    failure = thrown.what();
                }
            });
    ASSERT_TRUE(test::waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "refused by the test");
    // One line for each of the three jobs: awaited, taken and called back.
    EXPECT_EQ(log.count("the test's job failed: refused by the test"), 3);
}

TEST(WorkerJob, ACancellationIsNotLogged) {
    const test::LogLines log;
    EXPECT_THROW(startOnWorker(testJob, []() -> int { throw CancellationError(); }).take(),
                 CancellationError);
    EXPECT_EQ(log.count("the test's job failed"), 0);
}

TEST(WorkerJob, ThenCallsBackOnTheContextsThreadAndNeverOnceTheContextIsGone) {
    auto context = std::make_unique<QObject>();
    QThread* calledOn = nullptr;
    int delivered = 0;
    // The callback sets calledOn before delivered, so once delivered is no longer 0 both are set.
    startOnWorker(testJob, [] { return 7; }).then(context.get(), [&](int value) {
        calledOn = QThread::currentThread();
        delivered = value;
    });
    ASSERT_TRUE(test::waitUntil([&] { return delivered != 0; }));
    EXPECT_EQ(delivered, 7);
    EXPECT_EQ(calledOn, mainThread());

    // A job that ends after its context is gone calls nothing.
    std::binary_semaphore release{0};
    bool called = false;
    // The job blocks until the context has been destroyed, so it can't finish early and call back
    // legitimately.
    const WorkerJob<int> held = startOnWorker(testJob, [&release] {
        release.acquire();
        return 1;
    });
    held.then(context.get(), [&called](int) { called = true; });
    context.reset();
    release.release();
    held.waitFor(10s);
    // A callback wrongly posted to this thread would still be waiting in its queue, so the queue
    // is emptied before the check.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);
}

TEST(WorkerJob, TakeRunsAJobNoWorkerHasTakenYetOnTheWaitingThread) {
    // Every worker busy until released: a job queued behind them runs where it is taken.
    const int workers = QThreadPool::globalInstance()->maxThreadCount();
    std::counting_semaphore<1024> release{0};
    std::atomic<int> started{0};
    std::vector<WorkerJob<void>> busy;
    for (int i = 0; i < workers; ++i)
        busy.push_back(startOnWorker(testJob, [&] {
            // Counts jobs that have really started. A job merely queued wouldn't show that a
            // worker is occupied.
            ++started;
            release.acquire();
        }));
    while (started < workers) std::this_thread::yield();
    const std::thread::id here = std::this_thread::get_id();
    // The workers are released only on the next line, so a take() that waited for one of them
    // would never return.
    EXPECT_EQ(startOnWorker(testJob, [] { return std::this_thread::get_id(); }).take(), here);
    release.release(workers);
    // The busy jobs use release and started by reference, so they are all finished before those go
    // out of scope.
    for (const WorkerJob<void>& job : busy) job.take();
}

TEST(WorkerJob, WaitForGivesUpOnAJobThatGoesOnAlone) {
    std::binary_semaphore release{0};
    const WorkerJob<int> job = startOnWorker(testJob, [&release] {
        release.acquire();
        return 3;
    });
    // The job can't end before the release below, so this is false however slow the machine is.
    EXPECT_FALSE(job.waitFor(20ms));
    release.release();
    EXPECT_TRUE(job.waitFor(10s));
    EXPECT_EQ(job.take(), 3);
}

TEST(WorkerJob, OwnsWorkWhoseCapturesHaveDestructors) {
    // Each capture is destroyed exactly once, and before the result is handed over: the use
    // count is back to one as soon as the result is taken.
    const auto owned = std::make_shared<std::string>("kept");
    EXPECT_EQ(
        startOnWorker(testJob, [owned, copy = std::string(100, 'x')] { return *owned + copy.substr(0, 1); })
            .take(),
        "keptx");
    // Any copy of the job's work still alive would hold a second reference to the string.
    EXPECT_EQ(owned.use_count(), 1);
}

TEST(SideBySide, GivesEveryPartsResultInOrderAndWaitsForAllBeforeAFailure) {
    const std::vector<std::size_t> results = sideBySide(6, [](std::size_t part) { return part * 10; });
    EXPECT_EQ(results, (std::vector<std::size_t>{0, 10, 20, 30, 40, 50}));

    // The failing first part must not return before the others have used what it shares.
    std::atomic<int> finished{0};
    // Part 0 fails at once while the others sleep. A call that returned on the first failure would
    // find fewer than the 3 parts of 4 that succeed.
    const auto work = [&finished](std::size_t part) -> int {
        if (part == 0) throw std::runtime_error("first part failed");
        std::this_thread::sleep_for(5ms);
        return ++finished;
    };
    EXPECT_THROW(sideBySide(4, work), std::runtime_error);
    EXPECT_EQ(finished, 3);
}

}  // namespace
}  // namespace tavorin
