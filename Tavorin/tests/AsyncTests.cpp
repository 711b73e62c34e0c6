/*
 * Checks cooperative cancellation: copies of a token share one state, which goes from running to
 * cancelled once and stays there. Work can poll the token, let it throw, or register an observer
 * that runs on cancel. The registration is held by the returned object, so a caller keeps that
 * object for as long as it wants to be told.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

#include "Platform/Async.h"
#include "clientcore/Errors.h"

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
    // Equality means the same shared state, so two fresh tokens differ.
    EXPECT_NE(token, CancellationToken());
}

TEST(CancellationToken, ObserversRunOnceOnCancelOrAtOnceWhenAlreadyCancelled) {
    CancellationToken token;
    int early = 0;
    int dropped = 0;
    const auto observation = token.onCancel([&] { ++early; });
    auto droppedObservation = token.onCancel([&] { ++dropped; });
    // Dropping the registration before the cancel unregisters the observer.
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
    // Joining first guarantees that the observer has finished before the flag is read.
    std::thread([token] { token.cancel(); }).join();
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationError, IsNotAnErrorScreensShow) {
    // Handlers that catch clientcore::Error to show a message therefore let a cancellation pass.
    static_assert(!std::is_base_of_v<clientcore::Error, CancellationError>);
    EXPECT_STREQ(CancellationError().what(), "cancelled");
}

}  // namespace
}  // namespace tavorin
