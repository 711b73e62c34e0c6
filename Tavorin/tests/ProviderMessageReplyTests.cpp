// The one-shot reply box: the first of reply, time-out and refusal wins, whatever thread
// brings it, and the outcome reaches the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "Tunnel/ProviderMessageReply.h"

namespace tavorin {
namespace {

TEST(ProviderMessageReply, theFirstOutcomeWinsAndReachesTheMainThread) {
    std::vector<std::optional<QByteArray>> outcomes;
    bool onMain = false;
    auto reply = std::make_shared<ProviderMessageReply>(onMainThread([&](std::optional<QByteArray> value) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        outcomes.push_back(std::move(value));
    }));
    // A reply and a time-out race on two threads; the loser finds nothing to resume.
    std::thread replying([reply] { reply->resolve(QByteArray("true")); });
    std::thread timingOut([reply] { reply->resolve(std::nullopt); });
    replying.join();
    timingOut.join();
    reply->resolve(QByteArray("late"));
    QCoreApplication::processEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(outcomes[0] == std::nullopt || outcomes[0] == QByteArray("true"));
}

TEST(ProviderMessageReply, onTheMainThreadTheOutcomeIsDeliveredAtOnce) {
    int calls = 0;
    ProviderMessageReply reply(onMainThread([&](std::optional<QByteArray>) { ++calls; }));
    reply.resolve(std::nullopt);
    EXPECT_EQ(calls, 1);
    reply.resolve(QByteArray("again"));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tavorin
