/*
 * Drives ClientFeatures against a fake service, an in-memory preference store and a clock the
 * tests move by hand, checking how two Boolean flags get from cache to network answer and back. A
 * test scripts the answer for the config path, builds the object over the shared store, starts a
 * refresh and waits for it to end. It then compares the flags, signals, stored values and request
 * count. The last test calls the decoder directly, with no fixture.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "State/ClientFeatures.h"
#include "State/ManagedService.h"
#include "support/FakeManagedService.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
namespace respond = test::respond;
using Clock = ClientFeatures::Clock;

// Turns both flags on, so a case that starts with at least one flag off can tell whether this body
// was accepted.
constexpr std::string_view bothOn = R"({"managedServices":true,"subscriptions":true})";

// Trailing spaces are legal JSON whitespace, so the padded text still parses and only its length
// can decide the outcome.
std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

class ClientFeaturesTest : public ::testing::Test {
   protected:
    test::FakeManagedService service;
    InMemoryPreferences defaults;
    Clock::time_point now = Clock::now();

    // The clock callback reads the fixture's `now` at each call, so a test can advance time after
    // building the object. Objects made in one test share `defaults`, so a second one starts from
    // what the first stored.
    std::unique_ptr<ClientFeatures> make(std::vector<std::string> arguments = {}) {
        return std::make_unique<ClientFeatures>(defaults, LaunchArguments(std::move(arguments)),
                                                [this] { return now; });
    }

    // Starts a refresh and waits until it is over; true when one ran.
    static bool refreshAndWait(ClientFeatures& features, bool force = false) {
        // The spy must exist before refresh() so that it also counts the signal for the start.
        QSignalSpy changes(&features, &ClientFeatures::refreshingChanged);
        features.refresh(force);
        // A refused refresh leaves refreshing() false, which is how the tests tell "nothing
        // started" from "ran and failed".
        if (!features.refreshing()) return false;
        // wait() sees only signals emitted after it begins; the size check accepts an end signal
        // that came before that.
        EXPECT_TRUE(changes.wait(20'000) || changes.size() > 1);
        EXPECT_FALSE(features.refreshing());
        return true;
    }

    std::size_t configRequests() const { return service.requests(ManagedService::configPath).size(); }
};

TEST_F(ClientFeaturesTest, StartsFromTheCacheAndStoresEachAnswer) {
    defaults.setBoolean(preferencekeys::subscriptions, true);
    const auto features = make();
    EXPECT_FALSE(features->managedServices());
    EXPECT_TRUE(features->subscriptions());

    QSignalSpy managed(features.get(), &ClientFeatures::managedServicesChanged);
    QSignalSpy subscriptions(features.get(), &ClientFeatures::subscriptionsChanged);
    // The extra key "later" must be ignored rather than make the answer fail.
    service.answerJson(ManagedService::configPath, 200,
                       R"({"managedServices":true,"subscriptions":true,"later":1})");
    ASSERT_TRUE(refreshAndWait(*features));
    EXPECT_TRUE(features->managedServices());
    EXPECT_TRUE(features->subscriptions());
    EXPECT_EQ(managed.size(), 1);
    EXPECT_EQ(subscriptions.size(), 0);  // unchanged, so not published
    EXPECT_EQ(defaults.boolean(preferencekeys::managedServices), true);
    // Exact equality works because `now` stands still until a test moves it.
    EXPECT_EQ(features->lastRefresh(), now);

    service.answerJson(ManagedService::configPath, 200, R"({"managedServices":true,"subscriptions":false})");
    // Force is needed here: the clock has not moved since the last success, so a plain refresh
    // would be refused.
    ASSERT_TRUE(refreshAndWait(*features, true));
    EXPECT_FALSE(features->subscriptions());
    EXPECT_EQ(defaults.boolean(preferencekeys::subscriptions), false);  // stored, not removed
    EXPECT_EQ(managed.size(), 1);
    EXPECT_EQ(subscriptions.size(), 1);

    const auto request = service.requests(ManagedService::configPath).at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
    EXPECT_EQ(make()->subscriptions(), false);  // the next launch starts from the cache
}

TEST_F(ClientFeaturesTest, AFailedAnswerChangesNothing) {
    defaults.setBoolean(preferencekeys::managedServices, true);
    struct Answer {
        std::string name;
        test::Handler handler;
    };
    // The flags start as true and false, and each body would flip at least one if accepted, even
    // in part. For example, the body with a missing key would turn managedServices off, and bothOn
    // would turn subscriptions on.
    const std::vector<Answer> answers = {
        {"missing key", respond::with(200, R"({"managedServices":false})")},
        {"null", respond::with(200, R"({"managedServices":false,"subscriptions":null})")},
        {"not Boolean", respond::with(200, R"({"managedServices":0,"subscriptions":true})")},
        {"not JSON", respond::with(200, "ok")},
        {"status 201", respond::with(201, std::string(bothOn))},
        {"status 500", respond::with(500, std::string(bothOn))},
        {"redirect", respond::redirect("/moved")},
        {"declared 4097 bytes", respond::with(200, padded(std::string(bothOn), 4'097))},
        {"streamed 4097 bytes", respond::chunked(padded(std::string(bothOn), 4'097), 1'000)},
        {"broken stream", respond::wrongLength(900, std::string(bothOn))},
    };
    // The redirect target gives a valid answer, so following it would show both in the flags and
    // in the requests for this path.
    service.answer("/moved", respond::with(200, std::string(bothOn)));
    const auto features = make();
    QSignalSpy managed(features.get(), &ClientFeatures::managedServicesChanged);
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        service.answer(ManagedService::configPath, answer.handler);
        // Requests add up over the loop, so each case compares with the count just before it.
        const std::size_t before = configRequests();
        ASSERT_TRUE(refreshAndWait(*features));  // a failure never delays the next try
        EXPECT_EQ(configRequests(), before + 1);
        EXPECT_TRUE(features->managedServices());
        EXPECT_FALSE(features->subscriptions());
        EXPECT_EQ(features->lastRefresh(), std::nullopt);
    }
    EXPECT_EQ(managed.size(), 0);
    // Only the value seeded above is present: no failure wrote the subscriptions key.
    EXPECT_EQ(defaults.values.size(), 1u);
    EXPECT_TRUE(service.requests("/moved").empty());

    // The same chunked form with one byte less is accepted, so the limit includes 4096 and
    // chunking itself is no reason to fail.
    service.answer(ManagedService::configPath, respond::chunked(padded(std::string(bothOn), 4'096), 1'000));
    ASSERT_TRUE(refreshAndWait(*features));
    EXPECT_TRUE(features->subscriptions());
}

TEST_F(ClientFeaturesTest, WithoutNetworkAndCacheBothFlagsStayOff) {
    ManagedService::originOverride->origin = "https://127.0.0.1:1";  // nothing listens there
    const auto features = make();
    ASSERT_TRUE(refreshAndWait(*features));
    EXPECT_FALSE(features->managedServices());
    EXPECT_FALSE(features->subscriptions());
    EXPECT_TRUE(defaults.values.empty());
}

TEST_F(ClientFeaturesTest, RefreshesAtMostOnceIn600SecondsUnlessForced) {
    service.answerJson(ManagedService::configPath, 200, std::string(bothOn));
    const auto features = make();
    ASSERT_TRUE(refreshAndWait(*features));

    // 599 s is refused, but the forced refresh succeeds and restarts the window. Another 599 s is
    // then refused although 1198 s have passed since the first success, and one more second
    // reaches exactly 600 and is allowed. Successes at 0, 599 and 1199 s make three requests.
    now += 599s;
    EXPECT_FALSE(refreshAndWait(*features));
    EXPECT_EQ(configRequests(), 1u);
    EXPECT_TRUE(refreshAndWait(*features, true));
    EXPECT_EQ(features->lastRefresh(), now);

    now += 599s;
    EXPECT_FALSE(refreshAndWait(*features));
    now += 1s;
    EXPECT_TRUE(refreshAndWait(*features));
    EXPECT_EQ(configRequests(), 3u);
}

TEST_F(ClientFeaturesTest, OneRefreshRunsAtATime) {
    // The slow answer keeps the first refresh running while the second call arrives.
    service.answer(ManagedService::configPath, respond::slow(std::string(bothOn), 3, 100ms));
    const auto features = make();
    QSignalSpy changes(features.get(), &ClientFeatures::refreshingChanged);
    features->refresh(true);
    features->refresh(true);
    ASSERT_TRUE(changes.wait(20'000) || changes.size() > 1);
    // One signal for the start and one for the end; a second run would add more, even though both
    // calls were forced.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(configRequests(), 1u);
    EXPECT_TRUE(features->managedServices());
}

TEST_F(ClientFeaturesTest, DestroyingItEndsARunningFetch) {
    service.answer(ManagedService::configPath, respond::stall(100, 10s));
    auto features = make();
    features->refresh(false);
    ASSERT_TRUE(features->refreshing());
    features.reset();
    // Waiting runs the event loop, so a late callback would get its chance to fire while the test
    // still watches.
    QTest::qWait(200);  // the aborted transfer winds down without touching the gone object
    EXPECT_TRUE(defaults.values.empty());
}

TEST_F(ClientFeaturesTest, UnderUiTestingTheArgumentsDecideAndNothingIsFetched) {
    // The cached values are the opposite of what the arguments below ask for, so each argument has
    // to override the cache to pass.
    defaults.setBoolean(preferencekeys::managedServices, false);
    defaults.setBoolean(preferencekeys::subscriptions, true);
    service.answerJson(ManagedService::configPath, 200, std::string(bothOn));

    const auto set = make({"tavorin", "--ui-testing", "--managed-services", "--no-subscriptions"});
    EXPECT_TRUE(set->testing());
    EXPECT_TRUE(set->managedServices());
    EXPECT_FALSE(set->subscriptions());
    EXPECT_FALSE(refreshAndWait(*set, true));

    // With no flag arguments, UI testing falls back to the cached values.
    const auto plain = make({"tavorin", "--ui-testing"});
    EXPECT_FALSE(plain->managedServices());
    EXPECT_TRUE(plain->subscriptions());
    EXPECT_EQ(configRequests(), 0u);

    // Outside UI testing the flags are no switches.
    const auto ignored = make({"tavorin", "--managed-services", "--no-subscriptions"});
    EXPECT_FALSE(ignored->managedServices());
    EXPECT_TRUE(ignored->subscriptions());
}

TEST(ClientFeaturesDecode, BoundsTheBodyAt4096Bytes) {
    const std::string text(bothOn);
    EXPECT_EQ(ClientFeatures::decode(padded(text, 4'096)), (ClientFeatures::Config{true, true}));
    // The try block lets the test check which error case was raised, and ADD_FAILURE catches a
    // return without a throw.
    try {
        ClientFeatures::decode(padded(text, 4'097));
        ADD_FAILURE() << "accepted";
    } catch (const ClientFeatures::FetchError& error) {
        EXPECT_EQ(error.errorCase(), ClientFeatures::FetchError::Case::dataLengthExceedsMaximum);
    }
}

}  // namespace
}  // namespace tavorin
