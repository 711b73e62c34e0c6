// The automatic update interval (stored hours, labels, loading) and the quiet update pass:
// which subscriptions are due, the retry wait, the events, and how a cancel ends the pass.
#include "AppModelFixture.h"
#include "FakeSubscriptionFetch.h"
#include "State/SubscriptionAutoUpdate.h"
#include "support/LogLines.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Fetch = FakeSubscriptionFetch;
using Case = SubscriptionError::Case;

constexpr double hour = 3600;
constexpr double day = 24 * hour;
const Timestamp now{800'000'000};

Timestamp at(double offset) { return {now.secondsSinceReferenceDate + offset}; }

// A refresh reads its stored address first; true once its download has been asked for.
bool downloading(const Fetch& fetch) {
    return test::waitUntil([&] { return !fetch.calls.empty(); });
}

TEST(SubscriptionAutoUpdateSetting, casesHoursIntervalsAndLabels) {
    struct Row {
        SubscriptionAutoUpdate schedule;
        std::int64_t hours;
        std::optional<std::int64_t> seconds;
        const char* label;
    };
    const Row rows[] = {
        {SubscriptionAutoUpdate::off, 0, std::nullopt, "不自动更新"},
        {SubscriptionAutoUpdate::sixHours, 6, 21'600, "每 6 小时"},
        {SubscriptionAutoUpdate::twelveHours, 12, 43'200, "每 12 小时"},
        {SubscriptionAutoUpdate::daily, 24, 86'400, "每天"},
        {SubscriptionAutoUpdate::weekly, 168, 604'800, "每周"},
    };
    ASSERT_EQ(allSubscriptionAutoUpdates.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allSubscriptionAutoUpdates[i], row.schedule);
        EXPECT_EQ(subscriptionAutoUpdate(row.hours), row.schedule);
        EXPECT_EQ(intervalSeconds(row.schedule), row.seconds);
        EXPECT_EQ(label(row.schedule), row.label);
    }
    for (const std::int64_t hours : {-1, 1, 5, 23, 25, 167, 169})
        EXPECT_EQ(subscriptionAutoUpdate(hours), std::nullopt);
}

TEST(SubscriptionAutoUpdateSetting, loadFallsBackToDailyAndIsOffUnderUITesting) {
    InMemoryPreferences defaults;
    const LaunchArguments plain({"tavorin"});
    const LaunchArguments uiTesting({"tavorin", "--ui-testing"});
    const std::string key(preferencekeys::subscriptionAutoUpdateHours);
    EXPECT_EQ(loadSubscriptionAutoUpdate(defaults, plain), SubscriptionAutoUpdate::daily);
    const std::pair<std::int64_t, SubscriptionAutoUpdate> stored[] = {
        {0, SubscriptionAutoUpdate::off},          {6, SubscriptionAutoUpdate::sixHours},
        {12, SubscriptionAutoUpdate::twelveHours}, {168, SubscriptionAutoUpdate::weekly},
        {24, SubscriptionAutoUpdate::daily},       {5, SubscriptionAutoUpdate::daily},
        {-1, SubscriptionAutoUpdate::daily},
    };
    for (const auto& [hours, expected] : stored) {
        defaults.setInteger(key, hours);
        EXPECT_EQ(loadSubscriptionAutoUpdate(defaults, plain), expected) << hours;
        EXPECT_EQ(loadSubscriptionAutoUpdate(defaults, uiTesting), SubscriptionAutoUpdate::off) << hours;
    }
    defaults.setText(key, "6");
    EXPECT_EQ(loadSubscriptionAutoUpdate(defaults, plain), SubscriptionAutoUpdate::daily);
}

class AutoUpdateTest : public AppModelTest {
   protected:
    // Stored subscriptions with these last-update times (none: never updated), each with a
    // readable address, and a model that downloads through the fake.
    std::unique_ptr<AppModel> modelWith(const std::vector<std::optional<Timestamp>>& lastUpdated) {
        ProfileSnapshot snapshot;
        for (std::size_t i = 0; i < lastUpdated.size(); ++i) {
            SubscriptionProfile subscription;
            subscription.id = Uuid::random();
            subscription.name = "Sub " + std::to_string(i);
            subscription.lastUpdated = lastUpdated[i];
            putSecret(subscription.id, "https://sub.example/" + std::to_string(i));
            snapshot.subscriptions.push_back(subscription);
        }
        store(snapshot);
        return std::make_unique<AppModel>(storeURL, fetch.operation());
    }

    std::vector<std::string> fetchedURLs() const {
        std::vector<std::string> urls;
        for (const Fetch::Call& call : fetch.calls) urls.push_back(call.url);
        return urls;
    }

    static void pass(AppModel& model, SubscriptionAutoUpdate schedule, Timestamp when = now,
                     std::optional<Uuid> excluding = std::nullopt) {
        test::waitFor(model.autoUpdateSubscriptions(schedule, excluding, when));
    }

    Fetch fetch;
};

TEST_F(AutoUpdateTest, doesNothingWhenOffTunnelActiveRefreshRunningOrWithoutStore) {
    {
        const auto model = modelWith({std::nullopt});
        pass(*model, SubscriptionAutoUpdate::off);
        model->setVpnActive(true);
        pass(*model, SubscriptionAutoUpdate::sixHours);
        model->setVpnActive(false);
        AppModelTestProbe::startRefresh(*model, model->snapshot().subscriptions[0].id, CancellationToken());
        pass(*model, SubscriptionAutoUpdate::sixHours);
        EXPECT_TRUE(model->autoUpdateAttempts().empty());
    }
    { std::ofstream(storeURL) << "{broken"; }
    const auto failed = std::make_unique<AppModel>(storeURL, fetch.operation());
    pass(*failed, SubscriptionAutoUpdate::sixHours);
    EXPECT_TRUE(failed->autoUpdateAttempts().empty());
    EXPECT_TRUE(fetch.calls.empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(AutoUpdateTest, dueWhenNeverUpdatedOrAtLeastOneIntervalOld) {
    for (const SubscriptionAutoUpdate schedule :
         {SubscriptionAutoUpdate::sixHours, SubscriptionAutoUpdate::twelveHours,
          SubscriptionAutoUpdate::daily, SubscriptionAutoUpdate::weekly}) {
        SCOPED_TRACE(static_cast<int>(schedule));
        fetch = Fetch();
        const double interval = static_cast<double>(*intervalSeconds(schedule));
        const auto model =
            modelWith({std::nullopt, at(-interval), at(-interval + 1), at(-interval - day), at(0)});
        pass(*model, schedule);
        EXPECT_EQ(fetchedURLs(), (std::vector<std::string>{"https://sub.example/0", "https://sub.example/1",
                                                           "https://sub.example/3"}));
        EXPECT_EQ(model->autoUpdateAttempts().size(), 3u);
        EXPECT_FALSE(model->updatingQuietly());
    }
}

TEST_F(AutoUpdateTest, failedAttemptWaitsAnHourAndTheExcludedOneIsNeverRefreshed) {
    const auto model = modelWith({std::nullopt, std::nullopt});
    const Uuid excluded = model->snapshot().subscriptions[1].id;
    pass(*model, SubscriptionAutoUpdate::daily, now, excluded);  // empty content: fails
    pass(*model, SubscriptionAutoUpdate::daily, at(hour - 1), excluded);
    EXPECT_EQ(fetch.calls.size(), 1u);
    pass(*model, SubscriptionAutoUpdate::daily, at(hour), excluded);
    EXPECT_EQ(fetchedURLs(), (std::vector<std::string>{"https://sub.example/0", "https://sub.example/0"}));
    EXPECT_EQ(model->autoUpdateAttempts().at(model->snapshot().subscriptions[0].id), at(hour));
    EXPECT_FALSE(model->autoUpdateAttempts().contains(excluded));
}

TEST_F(AutoUpdateTest, eachOutcomeIsOneEventAndQuietModeOnlyLastsWhileARefreshRuns) {
    const auto model = modelWith({std::nullopt, std::nullopt, std::nullopt});
    fetch.answers.push_back(Fetch::heldContent(socksLink));
    fetch.answers.push_back(Fetch::failing(Case::network));
    fetch.answers.push_back(Fetch::content(trojanLink));
    const test::LogLines log;
    QCoro::Task<void> running =
        model->autoUpdateSubscriptions(SubscriptionAutoUpdate::daily, std::nullopt, now);
    EXPECT_TRUE(model->updatingQuietly());
    ASSERT_TRUE(downloading(fetch));
    fetch.release(0);
    test::waitFor(std::move(running));

    EXPECT_EQ(events(), (std::vector<std::string>{"已更新订阅", "已自动更新订阅", "订阅自动更新未完成",
                                                  "已更新订阅", "已自动更新订阅"}));
    // The failure leaves one line that says why, without the subscription's address.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].category, "tavorin.state");
    EXPECT_NE(log.lines()[0].text.find(SubscriptionError(Case::network).message()), std::string::npos);
    EXPECT_EQ(log.lines()[0].text.find("sub.example"), std::string::npos);
    EXPECT_FALSE(model->updatingQuietly());
    ASSERT_EQ(model->autoUpdateAttempts().size(), 3u);
    for (const auto& [id, when] : model->autoUpdateAttempts()) EXPECT_EQ(when, now);
    // Refreshed ones are not due again until an interval after their new time.
    const std::int64_t revision = model->revision();
    pass(*model, SubscriptionAutoUpdate::daily, at(hour));
    EXPECT_EQ(fetch.calls.size(), 4u);
    EXPECT_EQ(model->revision(), revision);
}

// A cancel from outside ends the pass at once and writes no failure event, whether the
// refresh then ends with the cancellation error or with the download's own failure.
TEST_F(AutoUpdateTest, cancelEndsThePassWithoutAFailureEvent) {
    for (const bool obeysCancel : {true, false}) {
        SCOPED_TRACE(obeysCancel);
        fetch = Fetch();
        const auto model = modelWith({std::nullopt, std::nullopt});
        fetch.answers.push_back({{}, Case::network, true, obeysCancel});
        QCoro::Task<void> running =
            model->autoUpdateSubscriptions(SubscriptionAutoUpdate::daily, std::nullopt, now);
        ASSERT_TRUE(downloading(fetch));
        model->cancelSubscriptionUpdate();
        EXPECT_FALSE(model->updatingQuietly());
        if (!obeysCancel) fetch.release(0);
        test::waitFor(std::move(running));
        EXPECT_EQ(fetch.calls.size(), 1u);
        EXPECT_EQ(model->autoUpdateAttempts().size(), 1u);
        EXPECT_TRUE(events().empty());
        EXPECT_FALSE(model->updatingQuietly());
    }
}

TEST_F(AutoUpdateTest, passStopsWhenTheTunnelCameUpDuringARefresh) {
    const auto model = modelWith({std::nullopt, std::nullopt});
    fetch.answers.push_back(Fetch::heldContent(socksLink, false));
    QCoro::Task<void> running =
        model->autoUpdateSubscriptions(SubscriptionAutoUpdate::daily, std::nullopt, now);
    ASSERT_TRUE(downloading(fetch));
    model->setVpnActive(true);
    fetch.release(0);
    test::waitFor(std::move(running));
    // The refresh itself is stale, reported while still quiet; the next one is not started.
    EXPECT_EQ(events(), std::vector<std::string>{"订阅自动更新未完成"});
    EXPECT_EQ(fetch.calls.size(), 1u);
    EXPECT_FALSE(model->updatingQuietly());
}

}  // namespace
}  // namespace tavorin::testing
