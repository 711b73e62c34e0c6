// Subscription add, refresh and delete: real downloads from the local TLS server, and a
// steered download for what happens while one is pending (cancel, other saves, the tunnel
// coming up, a second request), plus the commit's clean-up when secrets or the save fail.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include "AppModelFixture.h"
#include "FakeSubscriptionFetch.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Unicode.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Case = SubscriptionError::Case;
using Fetch = FakeSubscriptionFetch;

// One link per line, so a successful import gives two nodes in this order. Later checks rely on
// it: the first node holds "ss-secret" and the second "trojan-secret".
const std::string twoLinks = ssLink + "\n" + trojanLink + "\n";
const std::string subscriptionURL = "https://sub.example/list?token=s3cret";

// Expected texts come from the error type itself, so a test compares which case was raised and not
// a copied wording.
std::string message(Case errorCase) { return SubscriptionError(errorCase).message(); }

// The message of the error a task ended with, "cancelled" for the cancellation error and ""
// for success.
std::string outcome(QCoro::Task<void> task) {
    // CancellationError does not derive from clientcore::Error and so needs a handler of its own.
    // An exception of another type passes through and fails the test.
    try {
        test::waitFor(std::move(task));
        return "";
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const clientcore::Error& error) {
        return error.message();
    }
}

// A refresh reads its stored address before it starts; true once it runs.
bool refreshStarted(const AppModel& model) {
    // The ID appears only after the asynchronous read, so it is polled. Tests assert the result,
    // since overtaking a refresh that is not running yet would prove nothing.
    return test::waitUntil([&] { return model.updatingSubscriptionID().has_value(); });
}

// Moves the system clock's count to the epoch used by secondsSinceReferenceDate, in fractional
// seconds, so that the two can be compared directly.
double nowSinceReferenceDate() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
           978'307'200;
}

// Adds a scripted download to the app model fixture. Models are locals of the tests, so they are
// gone before the fixture's `fetch` is destroyed.
class SubscriptionsTest : public AppModelTest {
   protected:
    std::unique_ptr<AppModel> makeFakeModel() {
        // Each model works on the same store file. A test that needs an empty model removes that
        // file before it calls this.
        return std::make_unique<AppModel>(storeURL, fetch.operation());
    }

    // A model holding subscription "Sub" with the two nodes of `twoLinks`.
    std::unique_ptr<AppModel> modelWithSubscription() {
        // The add takes download call 0, so the first refresh in a test is call 1. It leaves
        // revision 1, three vault entries and one event behind, which later checks count from.
        auto model = makeFakeModel();
        fetch.answers.push_back(Fetch::content(twoLinks));
        EXPECT_EQ(outcome(model->addSubscription("Sub", subscriptionURL)), "");
        return model;
    }

    // The reference points into the model's snapshot, so a test that goes on to change the model
    // copies the IDs it needs first. With no subscription, `at` throws instead of reading past the
    // end.
    const SubscriptionProfile& only(const AppModel& model) {
        EXPECT_EQ(model.snapshot().subscriptions.size(), 1u);
        return model.snapshot().subscriptions.at(0);
    }

    // Answers are queued before the request that uses them. `calls` and `release` count requests
    // from zero over the whole test, the set-up's add included.
    Fetch fetch;
};

// Runs the whole add path with the real fetcher: trimmed input, TLS download, parsing, secrets
// into the vault, the profile into the file. It then refreshes from the same address to check what
// is replaced and what stays.
TEST_F(SubscriptionsTest, addDownloadsFromTheServerAndStoresNodesSecretsAndAddress) {
    test::TestCertificateAuthority authority;
    test::TlsTestServer server(authority);
    server.route("/list", test::respond::with(200, twoLinks));
    // The server takes its certificate from this authority, so the fetcher has to be given the
    // authority's settings for the connection.
    const TransferSettings transfer = authority.transferSettings();
    // The settings are captured by value because the model keeps the operation and calls it again
    // for the refresh.
    const AppModel::FetchOperation download = [transfer](std::string url, CancellationToken token) {
        return SubscriptionFetcher(SubscriptionFetcher::subscriptionLimit, transfer)
            .fetch(std::move(url), std::move(token));
    };
    const auto model = std::make_unique<AppModel>(storeURL, download);
    const std::string url = server.url("/list?token=abc");

    const double before = nowSinceReferenceDate();
    // Blanks and line ends surround both inputs. The stored name and the stored address are later
    // compared with the bare texts, so both must be trimmed.
    EXPECT_EQ(outcome(model->addSubscription("  My sub \n", " " + url + "\n")), "");

    const SubscriptionProfile& subscription = only(*model);
    EXPECT_EQ(subscription.name, "My sub");
    const std::vector<NodeProfile>& nodes = model->snapshot().nodes;
    ASSERT_EQ(nodes.size(), 2u);
    // The subscription lists its nodes in the order of the links.
    EXPECT_EQ(subscription.nodeIDs, (std::vector<Uuid>{nodes[0].id, nodes[1].id}));
    ASSERT_TRUE(subscription.lastUpdated);
    // The second of slack at both ends keeps the check independent of rounding in the stored time.
    EXPECT_GE(subscription.lastUpdated->secondsSinceReferenceDate, before - 1);
    EXPECT_LE(subscription.lastUpdated->secondsSinceReferenceDate, nowSinceReferenceDate() + 1);
    // Nothing was selected before, so the first imported node becomes the selection.
    EXPECT_EQ(model->snapshot().selectedID, nodes[0].id);
    EXPECT_EQ(stored(), model->snapshot());
    EXPECT_EQ(secretOf(nodes[0].id), "ss-secret");
    EXPECT_EQ(secretOf(nodes[1].id), "trojan-secret");
    EXPECT_EQ(secretOf(subscription.id), url);
    // Two node secrets plus the address, which is kept under the subscription's own ID.
    EXPECT_EQ(vaultEntries().size(), 3u);
    EXPECT_EQ(events(), std::vector<std::string>{"已更新订阅"});
    // The add counts as one change, however many nodes it brings.
    EXPECT_EQ(model->revision(), 1);
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    EXPECT_EQ(server.requestCount(), 1u);
    // The address is a secret: it reaches neither the profile file nor the event log.
    EXPECT_EQ(fileBytes().find("token=abc"), std::string::npos);
    EXPECT_EQ(readFile(root / "shared" / "events.log").find("token=abc"), std::string::npos);

    // A refresh from the same address replaces the nodes and removes the old nodes' items.
    server.route("/list", test::respond::with(200, socksLink + "\n"));
    // Copied before the update, which replaces the list that `subscription` refers to.
    const std::vector<Uuid> oldIDs = subscription.nodeIDs;
    const Uuid subscriptionID = subscription.id;
    EXPECT_EQ(outcome(model->updateSubscription(subscriptionID)), "");
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    EXPECT_EQ(model->snapshot().nodes[0].name, "Socks");
    // The new list takes the place of the old one: two IDs go and one comes, instead of three in
    // all.
    EXPECT_EQ(only(*model).nodeIDs, std::vector<Uuid>{model->snapshot().nodes[0].id});
    for (const Uuid& id : oldIDs) EXPECT_EQ(secretOf(id), std::nullopt);
    // The subscription keeps its ID and its address item over a refresh; only the node items
    // change.
    EXPECT_EQ(secretOf(subscriptionID), url);
    EXPECT_EQ(events(), (std::vector<std::string>{"已更新订阅", "已更新订阅"}));
    EXPECT_EQ(model->revision(), 2);
}

// Checks the order of the checks as well as the limit: trim, count characters, then look at the
// address. The limit is 80 characters after trimming.
TEST_F(SubscriptionsTest, nameIsTrimmedAndCountedInCharactersBeforeTheAddressIsChecked) {
    // Each of these characters takes three bytes in UTF-8, so the text has 80 characters but 240
    // bytes. A limit counted in bytes would refuse it.
    const std::string chinese80 = [] {
        std::string text;
        for (int i = 0; i < 80; ++i) text += "订";
        return text;
    }();
    // The third name is longer than 80 characters until its blanks go. It passes only if trimming
    // comes before counting and also takes the ideographic space U+3000.
    const std::string accepted[] = {std::string(80, 'a'), chinese80,
                                    " \t" + std::string(80, 'b') + "\u3000\n"};
    for (const std::string& name : accepted) {
        std::error_code ignored;
        // Without the removal the next model would load the subscription of the round before, and
        // `only` would find more than one.
        fs::remove(storeURL, ignored);
        const auto model = makeFakeModel();
        fetch.answers.push_back(Fetch::content(socksLink));
        EXPECT_EQ(outcome(model->addSubscription(name, subscriptionURL)), "") << name;
        EXPECT_EQ(only(*model).name, clientcore::unicode::trimmed(name));
    }

    fs::remove(storeURL);
    const auto model = makeFakeModel();
    // The first two are one character too long and the third is empty once trimmed. The last has a
    // bad address too, and still gets the name's error because the name is checked first.
    const std::pair<std::string, std::string> refused[] = {
        {std::string(81, 'a'), subscriptionURL},
        {chinese80 + "订", subscriptionURL},
        {" \n\u3000 ", subscriptionURL},
        {"", "not an address"},
    };
    for (const auto& [name, url] : refused) {
        EXPECT_EQ(outcome(model->addSubscription(name, url)), message(Case::invalidContent)) << name;
    }
    // With a good name the address check is reached, and a plain http address is refused there.
    EXPECT_EQ(outcome(model->addSubscription("Sub", "http://sub.example/list")), message(Case::invalidURL));
    // Only the three accepted names led to a download; the refusals all came before it.
    EXPECT_EQ(fetch.calls.size(), std::size(accepted));
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
    EXPECT_EQ(model->generation(), 0);
}

// Covers two points of failure: the download itself, and a download that succeeds but holds no
// usable link.
TEST_F(SubscriptionsTest, failedOrRefusedDownloadLeavesNoRecordAndNoItem) {
    const auto model = makeFakeModel();
    fetch.answers.push_back(Fetch::failing(Case::network));
    fetch.answers.push_back(Fetch::content("no links here"));
    EXPECT_EQ(outcome(model->addSubscription("Sub", subscriptionURL)), message(Case::network));
    // This add gets as far as its content only because the failed one before it left no update
    // running. Otherwise it would end with the stale update message.
    EXPECT_EQ(outcome(model->addSubscription("Sub", subscriptionURL)), message(Case::invalidContent));
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
    EXPECT_TRUE(vaultEntries().empty());
    // The file was never written, not even with an empty profile.
    EXPECT_FALSE(fs::exists(storeURL));
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    // The task is checked apart from the ID, because a clean-up could clear one and leave the
    // other.
    EXPECT_FALSE(AppModelTestProbe::hasSubscriptionTask(*model));
    EXPECT_TRUE(events().empty());
}

// Each refusal happens before the download, so the only recorded call is the add from the set-up.
TEST_F(SubscriptionsTest, updateRefusesUnknownUnreadableAndInvalidStoredAddresses) {
    const auto model = modelWithSubscription();
    const Uuid id = only(*model).id;
    EXPECT_EQ(outcome(model->updateSubscription(Uuid::random())), staleUpdateMessage);
    // Overwrites the address behind the model's back. A refresh checks the stored address again
    // and does not rely on the check made when it was added.
    putSecret(id, "http://sub.example/list");
    EXPECT_EQ(outcome(model->updateSubscription(id)), message(Case::invalidURL));
    // With the item gone there is no address to check, so the keychain message is shown instead of
    // the invalid address one.
    eraseSecret(id);
    EXPECT_EQ(outcome(model->updateSubscription(id)), keychainMessage);
    EXPECT_EQ(fetch.calls.size(), 1u);
    EXPECT_EQ(model->revision(), 1);
}

TEST_F(SubscriptionsTest, refusedWithoutStoreOrWithTheTunnelActive) {
    {
        { std::ofstream(storeURL) << "{broken"; }
        // The inner scope above has closed the stream, so the broken text is on disk before the
        // model loads it.
        const auto failed = makeFakeModel();
        EXPECT_EQ(outcome(failed->addSubscription("Sub", subscriptionURL)), unavailableMessage);
        // The ID is unknown too, yet the storage error wins: the store is checked before the
        // subscription is looked up.
        expectFailure<StorageError>([&] { test::waitFor(failed->deleteSubscription(Uuid::random())); },
                                    unavailableMessage);
        fs::remove(storeURL);
    }
    const auto model = modelWithSubscription();
    // A copy, taken before the tunnel comes up, to compare with the state after both refusals.
    const ProfileSnapshot before = model->snapshot();
    model->setVpnActive(true);
    EXPECT_EQ(outcome(model->updateSubscription(only(*model).id)), activeVPNMessage);
    // Checks the error's type as well as its text.
    expectFailure<AppError>([&] { test::waitFor(model->deleteSubscription(only(*model).id)); },
                            activeVPNMessage);
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_EQ(vaultEntries().size(), 3u);
    EXPECT_EQ(fetch.calls.size(), 1u);
    EXPECT_EQ(model->generation(), 1);
}

// A second add does not take over from a running one: it fails, and the first goes on with its own
// ID, token and generation.
TEST_F(SubscriptionsTest, secondRequestFailsAtOnceAndLeavesTheRunningRefreshAlone) {
    const auto model = makeFakeModel();
    fetch.answers.push_back(Fetch::heldContent(twoLinks));
    // The task is kept, not awaited, so that the download stays pending. An add shows its ID as
    // soon as the call returns, so no polling is needed here, unlike for a refresh.
    QCoro::Task<void> running = model->addSubscription("First", subscriptionURL);
    const std::optional<Uuid> runningID = model->updatingSubscriptionID();
    ASSERT_TRUE(runningID);
    const std::int64_t generation = model->generation();

    // No answer is queued for this request, which must be refused before it reaches the download.
    EXPECT_EQ(outcome(model->addSubscription("Second", subscriptionURL)), staleUpdateMessage);
    EXPECT_EQ(model->updatingSubscriptionID(), runningID);
    EXPECT_EQ(model->generation(), generation);
    EXPECT_FALSE(fetch.calls[0].token.isCancelled());
    EXPECT_EQ(fetch.calls.size(), 1u);

    fetch.release(0);
    EXPECT_EQ(outcome(std::move(running)), "");
    EXPECT_EQ(only(*model).name, "First");
    // The ID shown during the download is the one the record is stored under.
    EXPECT_EQ(only(*model).id, *runningID);
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
}

// A settings save of the default settings: a change of the profile like any other.
void saveDefaultSettings(AppModel& m) {
    // Waits for the save to finish, so the refresh has been overtaken by the time the caller looks
    // at the state.
    test::waitFor(m.saveSettings(ClientSettings(), m.snapshot().settings));
}

// Each way a pending refresh is overtaken ends it without changing nodes, subscriptions or
// keychain; in some variants the download still delivers its bytes, which must be dropped.
struct Overtaking {
    const char* what;
    // False makes the held download ignore the cancellation, so that its bytes still arrive once
    // the test releases it.
    bool obeysCancel;
    // True when overtaking ends the update state at once. The tunnel coming up does not, so that
    // refresh is refused only when it tries to finish.
    bool cancels;
    // Runs while the download is held, between the start of the refresh and its end.
    std::function<void(AppModel&)> overtake;
    // Compared with the result of `outcome`: "cancelled" or an error's message.
    std::string expected;
};

class OvertakenRefresh : public SubscriptionsTest, public ::testing::WithParamInterface<Overtaking> {};

// Starts a refresh, overtakes it while its download is held, lets it end and compares everything
// it could have changed with the copies taken before.
TEST_P(OvertakenRefresh, changesNothing) {
    const Overtaking& variant = GetParam();
    const auto model = modelWithSubscription();
    const ProfileSnapshot before = model->snapshot();
    const auto entriesBefore = vaultEntries();

    // The content differs from the two links already stored, so bytes applied by mistake would
    // show in the nodes.
    fetch.answers.push_back(Fetch::heldContent(socksLink, variant.obeysCancel));
    QCoro::Task<void> refresh = model->updateSubscription(only(*model).id);
    ASSERT_TRUE(refreshStarted(*model));
    ASSERT_EQ(model->updatingSubscriptionID(), only(*model).id);
    variant.overtake(*model);
    // The state must be cleared by the overtaking call itself, before the task has been awaited.
    if (variant.cancels) {
        EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    }
    // A download that ignores the cancellation ends only by being released. It is call 1, since
    // the set-up's add was call 0.
    if (!variant.obeysCancel) fetch.release(1);
    EXPECT_EQ(outcome(std::move(refresh)), variant.expected);

    // Nodes and subscriptions are compared on their own, not the whole snapshot, because the
    // settings save is free to change the rest.
    EXPECT_EQ(model->snapshot().nodes, before.nodes);
    EXPECT_EQ(model->snapshot().subscriptions, before.subscriptions);
    EXPECT_EQ(stored().subscriptions, before.subscriptions);
    EXPECT_EQ(vaultEntries(), entriesBefore);
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    EXPECT_FALSE(AppModelTestProbe::hasSubscriptionTask(*model));
    const std::vector<std::string> log = events();
    // The one entry comes from the set-up's add. Counting it, instead of comparing the whole log,
    // leaves room for events that the overtaking action writes.
    EXPECT_EQ(std::count(log.begin(), log.end(), "已更新订阅"), 1);
}

// The first four cancel the refresh and the last does not, hence its different error. Test names
// are built from the index because the labels hold blanks and commas, which test names cannot
// have.
INSTANTIATE_TEST_SUITE_P(
    Subscriptions, OvertakenRefresh,
    ::testing::Values(
        Overtaking{"cancel", true, true, [](AppModel& m) { m.cancelSubscriptionUpdate(); }, "cancelled"},
        Overtaking{"cancel, bytes arrive anyway", false, true,
                   [](AppModel& m) { m.cancelSubscriptionUpdate(); }, "cancelled"},
        Overtaking{"another save", true, true, saveDefaultSettings, "cancelled"},
        Overtaking{"another save, bytes arrive anyway", false, true, saveDefaultSettings, "cancelled"},
        Overtaking{"tunnel up, nobody cancels", false, false, [](AppModel& m) { m.setVpnActive(true); },
                   staleUpdateMessage}),
    [](const ::testing::TestParamInfo<Overtaking>& info) { return "variant" + std::to_string(info.index); });

// Two refreshes of one subscription overlap: the first is cancelled but its download goes on, and
// it ends while the second is pending. Its clean-up must not clear what now belongs to the second.
TEST_F(SubscriptionsTest, abandonedRefreshLeavesTheUpdateStateOfTheNextOneAlone) {
    const auto model = modelWithSubscription();
    const Uuid id = only(*model).id;
    fetch.answers.push_back(Fetch::heldContent(socksLink, false));
    fetch.answers.push_back(Fetch::heldContent(trojanLink));
    QCoro::Task<void> abandoned = model->updateSubscription(id);
    ASSERT_TRUE(refreshStarted(*model));
    // Clears the update state at once, without which the next refresh would be refused as a second
    // request.
    model->cancelSubscriptionUpdate();
    QCoro::Task<void> next = model->updateSubscription(id);
    ASSERT_TRUE(refreshStarted(*model));
    ASSERT_EQ(model->updatingSubscriptionID(), id);

    // Ends only the first refresh. Both have the same subscription ID, so its clean-up cannot tell
    // from the ID alone whose state it is looking at.
    fetch.release(1);
    EXPECT_EQ(outcome(std::move(abandoned)), "cancelled");
    EXPECT_EQ(model->updatingSubscriptionID(), id);
    EXPECT_TRUE(AppModelTestProbe::hasSubscriptionTask(*model));

    fetch.release(2);
    EXPECT_EQ(outcome(std::move(next)), "");
    // The nodes come from the second download; the bytes of the first were dropped.
    EXPECT_EQ(model->snapshot().nodes.at(0).name, "Trojan");
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
}

// A refresh is over once its nodes are shown: the old nodes' credentials go after, in a
// write of their own.
TEST_F(SubscriptionsTest, aRefreshEndsWhenItsNodesAreShownAndTheOldCredentialsGoAfter) {
    // The order under test is new secrets, then the profile, then the removal of old secrets. The
    // removal is held back to look at the state in between.
    const auto model = modelWithSubscription();
    const std::vector<Uuid> oldIDs = only(*model).nodeIDs;
    // Guards `held` and `writes`, which the vault writer and the test use from different threads.
    std::mutex mutex;
    std::condition_variable opened;
    bool held = true;
    int writes = 0;
    // The refresh's second write of the vault, the removal, waits until the test lets it go.
    *vaultWriter = ([&, keychain = keychain](const fs::path& file, std::string_view sealed) {
        std::unique_lock lock(mutex);
        // Counting starts after the set-up's add, so write 1 stores the new node's secret and
        // passes. Waiting gives up the mutex, which lets the test read `writes` meanwhile.
        if (++writes == 2) opened.wait(lock, [&] { return !held; });
        return keychain->writeVault(file, sealed);
    });
    fetch.answers.push_back(Fetch::content(socksLink + "\n"));
    QCoro::Task<void> refresh = model->updateSubscription(only(*model).id);
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(mutex);
        return writes == 2;
    }));
    // The update counts as over although the removal is still blocked.
    EXPECT_TRUE(test::waitUntil([&] { return !model->updatingSubscriptionID(); }));
    EXPECT_EQ(model->snapshot().nodes.size(), 1u);
    EXPECT_EQ(stored(), model->snapshot());
    // The task itself lasts until the removal is done, so awaiting it also waits for the clean-up.
    EXPECT_FALSE(refresh.isReady());

    {
        // Changed under the mutex, so the writer cannot miss it between checking the condition and
        // going to sleep.
        const std::lock_guard lock(mutex);
        held = false;
    }
    opened.notify_all();
    EXPECT_EQ(outcome(std::move(refresh)), "");
    for (const Uuid& id : oldIDs) EXPECT_EQ(secretOf(id), std::nullopt);
    *vaultWriter = ([keychain = keychain](const fs::path& file, std::string_view sealed) {
        // A plain writer replaces the held one, which refers to locals of this test and must not
        // be called after it.
        return keychain->writeVault(file, sealed);
    });
}

// Secrets are written before the profile. When that write fails, the refresh stops with the old
// profile, the old items and the old update event as they were.
TEST_F(SubscriptionsTest, failedKeychainWriteRemovesTheNewItemsAndKeepsTheOldNodesWorking) {
    const auto model = modelWithSubscription();
    const ProfileSnapshot before = model->snapshot();
    const auto entriesBefore = vaultEntries();
    // The one write of the new nodes' secrets fails.
    keychain->failingWrite = keychain->writes + 1;
    fetch.answers.push_back(Fetch::content(ssLink + "\n" + trojanLink));
    EXPECT_EQ(outcome(model->updateSubscription(only(*model).id)), unavailableMessage);
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(vaultEntries(), entriesBefore);
    // Read through the model, to show that the old node can still be used and not only that its
    // vault entry exists.
    EXPECT_EQ(model->credentials().secret(before.nodes[0].id), "ss-secret");
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    EXPECT_EQ(events(), std::vector<std::string>{"已更新订阅"});
}

// The secrets are already in the vault when the save fails, so the commit has to take them out
// again.
TEST_F(SubscriptionsTest, failedSaveRemovesTheNewAddressAndNodeItems) {
    const auto model = makeFakeModel();
    breakStore(*model);
    fetch.answers.push_back(Fetch::content(twoLinks));
    EXPECT_EQ(outcome(model->addSubscription("Sub", subscriptionURL)), unavailableMessage);
    EXPECT_TRUE(vaultEntries().empty());
    EXPECT_EQ(keychain->writes, 2) << "the address and both nodes' secrets in one write, undone in one";
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
    // A failed add is no change: it moves no revision and writes no event.
    EXPECT_EQ(model->revision(), 0);
    EXPECT_TRUE(events().empty());
}

// A delete does not wait for a running refresh and is not refused because of it. It cancels the
// refresh first, so no late download can bring the subscription back.
TEST_F(SubscriptionsTest, deleteRemovesRecordNodesAndItemsAndCancelsARunningRefresh) {
    const auto model = modelWithSubscription();
    // A copy, because the record is gone after the delete while its IDs are still needed.
    const SubscriptionProfile subscription = only(*model);
    // Gives one node a second kind of secret. The vault ends up empty only if the delete removes
    // both kinds.
    putSecret(subscription.nodeIDs[0], "plugin secret", SharedStorage::SecretKind::pluginSecret);
    // This answer is never released, so only the cancellation can end the refresh.
    fetch.answers.push_back(Fetch::heldContent(socksLink));
    QCoro::Task<void> refresh = model->updateSubscription(subscription.id);
    ASSERT_TRUE(refreshStarted(*model));

    test::waitFor(model->deleteSubscription(subscription.id));
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
    EXPECT_TRUE(model->snapshot().nodes.empty());
    EXPECT_EQ(stored(), model->snapshot());
    EXPECT_TRUE(vaultEntries().empty());
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    EXPECT_EQ(outcome(std::move(refresh)), "cancelled");
    EXPECT_EQ(events(), std::vector<std::string>{"已更新订阅"});

    // The subscription no longer exists, so a second delete must fail. If nothing is thrown the
    // lambda returns a different case, which makes the comparison fail.
    EXPECT_EQ(([&] {
                  try {
                      test::waitFor(model->deleteSubscription(subscription.id));
                  } catch (const SubscriptionError& error) {
                      return error.errorCase();
                  }
                  return Case::staleUpdate;
              }()),
              Case::invalidContent);
    // One for the add and one for the delete; the cancelled refresh and the refused delete count
    // for nothing.
    EXPECT_EQ(model->revision(), 2);
}

}  // namespace
}  // namespace tavorin::testing
