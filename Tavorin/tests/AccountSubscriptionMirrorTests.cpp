// The account's subscription mirrored into the profile: every row of the state table, the
// failures that must leave the old mirror in place, the name cut, the selection, and the
// window's sync, which skips rather than deletes when the account cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <variant>

#include "AppModelFixture.h"
#include "State/AccountSubscriptionMirror.h"
#include "clientcore/support/Unicode.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace tavorin::testing;
using clientcore::SubscriptionError;
using test::FakeManagedService;
namespace service = ManagedService;

// The addresses are keys into both `answers` and `downloads`. By default A serves one node and B
// serves two, so the node count also tells which address was downloaded.
const std::string addressA = "https://sub.example/a?token=secret-a";
const std::string addressB = "https://sub.example/b?token=secret-b";
// Under this key the preferences hold the mirror's subscription id as text. It is the only thing
// that tells the mirror from a subscription the user added with the same address.
const std::string mirrorKey(preferencekeys::accountSubscriptionID);

class MirrorTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        answers[addressA] = ssLink;
        answers[addressB] = trojanLink + "\n" + socksLink;
        // The model downloads through this fetch function, so no test here needs the network
        // unless it replaces the model. The lambda keeps `this`, so the model must not outlive the
        // fixture.
        model = std::make_unique<AppModel>(
            storeURL, [this](std::string url, CancellationToken) { return fetch(std::move(url)); });
    }

    // The address is taken by value because a coroutine can outlive the string its caller passed.
    // The download is counted before its outcome is known, so failures count too. An address with
    // no entry fails as a network error, and an entry holding a Case fails with that case.
    QCoro::Task<QByteArray> fetch(std::string url) {
        ++downloads[url];
        const auto found = answers.find(url);
        if (found == answers.end()) throw SubscriptionError(SubscriptionError::Case::network);
        if (const auto* failure = std::get_if<SubscriptionError::Case>(&found->second))
            throw SubscriptionError(*failure);
        co_return QByteArray::fromStdString(std::get<std::string>(found->second));
    }

    // Waits for the sync to end and lets its exception through, so tests can wrap this call in
    // EXPECT_THROW or expectFailure. Passing nullopt means that the account has no subscription.
    void sync(std::optional<AccountSubscription> subscription) {
        test::waitFor(model->syncAccountSubscription(std::move(subscription), defaults));
    }
    // A subscription the user added by hand.
    Uuid addByHand(const std::string& name, const std::string& url) {
        test::waitFor(model->addSubscription(name, url));
        return model->snapshot().subscriptions.back().id;
    }
    // Gives nullopt both for a missing key and for text that is not a UUID. Tests that need to
    // know whether the key itself is gone ask `defaults.contains` instead.
    std::optional<Uuid> key() const {
        const auto text = defaults.text(mirrorKey);
        return text ? Uuid::parse(*text) : std::nullopt;
    }
    // The pointer leads into the model's snapshot, so it is good until the model next changes.
    // Tests use it at once or copy the profile.
    const SubscriptionProfile* subscription(const Uuid& id) const {
        for (const SubscriptionProfile& candidate : model->snapshot().subscriptions) {
            if (candidate.id == id) return &candidate;
        }
        return nullptr;
    }
    // Keeps the order of the profile, so comparing the result checks order as well as membership.
    std::vector<Uuid> subscriptionIDs() const {
        std::vector<Uuid> ids;
        for (const SubscriptionProfile& candidate : model->snapshot().subscriptions)
            ids.push_back(candidate.id);
        return ids;
    }

    std::map<std::string, std::variant<std::string, SubscriptionError::Case>> answers;
    std::map<std::string, int> downloads;
    InMemoryPreferences defaults;
    // Declared last and so destroyed first, while the maps its fetch function uses still exist.
    std::unique_ptr<AppModel> model;
};

TEST_F(MirrorTest, AddsTheAccountsSubscriptionAndSelectsItsFirstNode) {
    sync(AccountSubscription{addressA, "  Company plan  "});
    ASSERT_EQ(model->snapshot().subscriptions.size(), 1u);
    // A copy, since the second sync below changes the snapshot and the old id is needed for
    // comparison.
    const SubscriptionProfile mirror = model->snapshot().subscriptions.front();
    EXPECT_EQ(key(), mirror.id);
    EXPECT_EQ(defaults.text(mirrorKey), mirror.id.text());
    EXPECT_EQ(mirror.name, "Company plan");
    EXPECT_EQ(secretOf(mirror.id), addressA);
    ASSERT_EQ(mirror.nodeIDs.size(), 1u);
    EXPECT_EQ(model->snapshot().selectedID, mirror.nodeIDs.front());
    // What was written to disk must equal what is in memory, the new selection included.
    EXPECT_EQ(stored(), model->snapshot());

    // The same address again refreshes the mirror; a new name on the account changes nothing.
    sync(AccountSubscription{addressA, "Renamed"});
    ASSERT_EQ(model->snapshot().subscriptions.size(), 1u);
    EXPECT_EQ(model->snapshot().subscriptions.front().id, mirror.id);
    EXPECT_EQ(model->snapshot().subscriptions.front().name, "Company plan");
    // One download came from adding the mirror and one from refreshing it. Finding the same
    // address again does not skip the download.
    EXPECT_EQ(downloads[addressA], 2);
}

TEST_F(MirrorTest, AdoptsTheFirstSubscriptionCarryingTheAddress) {
    const Uuid first = addByHand("Mine", addressA);
    const Uuid second = addByHand("Mine too", addressA);
    // Both subscriptions carry the address and no key is set, so the first in profile order
    // becomes the mirror. It keeps the user's name, and no third subscription appears.
    sync(AccountSubscription{addressA, "Account"});
    EXPECT_EQ(key(), first);
    EXPECT_EQ(subscriptionIDs(), (std::vector<Uuid>{first, second}));
    EXPECT_EQ(subscription(first)->name, "Mine");
    // Two downloads for the subscriptions added by hand and one for the refresh of the adopted
    // one.
    EXPECT_EQ(downloads[addressA], 3);
}

TEST_F(MirrorTest, AChangedAddressReplacesTheOldMirrorOnlyAfterTheNewOneIsRecorded) {
    sync(AccountSubscription{addressA, "A"});
    const Uuid oldMirror = *key();
    // Read before the next sync, because the old mirror and its nodes are gone from the snapshot
    // afterwards and their secrets could no longer be looked up.
    const Uuid oldNode = subscription(oldMirror)->nodeIDs.front();

    // Case c: nobody has B yet.
    sync(AccountSubscription{addressB, "B"});
    const Uuid newMirror = *key();
    EXPECT_NE(newMirror, oldMirror);
    EXPECT_EQ(subscriptionIDs(), (std::vector<Uuid>{newMirror}));
    // Deleting the mirror must take its address and its nodes' secrets out of the keychain too, or
    // they would stay there with nothing referring to them.
    EXPECT_EQ(secretOf(oldMirror), std::nullopt);
    EXPECT_EQ(secretOf(oldNode), std::nullopt);
    EXPECT_EQ(subscription(newMirror)->nodeIDs.size(), 2u);

    // Case b: a subscription of the user carries A.
    const Uuid mine = addByHand("Mine", addressA);
    sync(AccountSubscription{addressA, "A"});
    // The key moves from the B mirror to the user's own subscription, and the B mirror is deleted.
    // No second copy of A is added.
    EXPECT_EQ(key(), mine);
    EXPECT_EQ(subscriptionIDs(), (std::vector<Uuid>{mine}));
    EXPECT_EQ(subscription(mine)->name, "Mine");
}

TEST_F(MirrorTest, AFailedDownloadKeepsTheOldMirror) {
    sync(AccountSubscription{addressA, "A"});
    const Uuid oldMirror = *key();
    const ProfileSnapshot before = model->snapshot();

    // B has no subscription yet, so its download is the first step that can fail. It fails before
    // the key is moved or A is touched, so the whole snapshot is unchanged.
    answers[addressB] = SubscriptionError::Case::network;
    EXPECT_THROW(sync(AccountSubscription{addressB, "B"}), SubscriptionError);
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_EQ(key(), oldMirror);
    EXPECT_EQ(secretOf(oldMirror), addressA);

    // Case b: the key already names the adopted subscription; the old mirror stays.
    answers[addressB] = trojanLink;
    const Uuid mine = addByHand("Mine", addressB);
    // Adding by hand needs a download that works, so B serves a valid link first and turns bad
    // only for the refresh inside the sync.
    answers[addressB] = SubscriptionError::Case::invalidContent;
    EXPECT_THROW(sync(AccountSubscription{addressB, "B"}), SubscriptionError);
    // The key is moved before the refresh and the old mirror is deleted after it. A failure
    // between the two leaves both subscriptions in the profile, and nothing is lost.
    EXPECT_EQ(key(), mine);
    EXPECT_NE(subscription(oldMirror), nullptr);
}

TEST_F(MirrorTest, NoSubscriptionOnTheAccountDeletesTheMirrorOnly) {
    sync(AccountSubscription{addressA, "A"});
    const Uuid mirror = *key();
    const Uuid mirrorNode = subscription(mirror)->nodeIDs.front();
    // This subscription has the same address as the mirror. Deletion goes by the id in the key and
    // not by the address, so the user's own one survives.
    const Uuid mine = addByHand("Mine", addressA);

    sync(std::nullopt);
    EXPECT_FALSE(defaults.contains(mirrorKey));
    EXPECT_EQ(subscriptionIDs(), (std::vector<Uuid>{mine}));
    EXPECT_EQ(secretOf(mirror), std::nullopt);
    EXPECT_EQ(secretOf(mirrorNode), std::nullopt);
    EXPECT_EQ(secretOf(mine), addressA);

    // Without a mirror the key goes even while the tunnel is up.
    defaults.setText(mirrorKey, "not a uuid");
    // Deleting a mirror is refused while the tunnel is up. This key names no mirror, so there is
    // nothing to delete and clearing the key is allowed.
    model->setVpnActive(true);
    sync(std::nullopt);
    EXPECT_FALSE(defaults.contains(mirrorKey));
}

TEST_F(MirrorTest, RefusalsChangeNothing) {
    sync(AccountSubscription{addressA, "A"});
    const Uuid mirror = *key();
    const ProfileSnapshot before = model->snapshot();

    model->setVpnActive(true);
    // Both a changed address and a removed subscription would delete the current mirror, so both
    // are refused before the key or the profile changes.
    expectFailure<AppError>([&] { sync(AccountSubscription{addressB, "B"}); }, activeVPNMessage);
    expectFailure<AppError>([&] { sync(std::nullopt); }, activeVPNMessage);
    EXPECT_EQ(key(), mirror);
    EXPECT_EQ(model->snapshot(), before);
    // Turned off again so that the next failure comes from the blank name and not from the tunnel.
    model->setVpnActive(false);

    // A name that trims to nothing fails the add; nothing changes.
    expectFailure<SubscriptionError>(
        [&] {
            sync(AccountSubscription{addressB, "   "});
        },
        SubscriptionError(SubscriptionError::Case::invalidContent).message());
    EXPECT_EQ(key(), mirror);
    EXPECT_EQ(model->snapshot(), before);

    // A refresh already running.
    AppModelTestProbe::startRefresh(*model, mirror, CancellationToken());
    expectFailure<SubscriptionError>([&] { sync(AccountSubscription{addressA, "A"}); }, staleUpdateMessage);

    // No profile store.
    std::ofstream(storeURL, std::ios::trunc) << "not json";
    // The temporary stream above is closed at the end of its statement, so the damaged text is on
    // disk before this model opens it. A model that could not load its profile must refuse the
    // sync and leave the file as it is.
    model = std::make_unique<AppModel>(storeURL, AppModel::defaultFetch());
    expectFailure<StorageError>([&] { sync(AccountSubscription{addressA, "A"}); }, unavailableMessage);
    EXPECT_EQ(readFile(storeURL), "not json");
}

TEST_F(MirrorTest, AKeyNamingNothingIsNoMirror) {
    const Uuid mine = addByHand("Mine", addressA);
    // The first text does not parse; the second parses but belongs to no subscription. In both
    // cases the sync goes on as if there were no key and finds "Mine" by its address.
    for (const std::string& text : {std::string("not a uuid"), Uuid::random().text()}) {
        SCOPED_TRACE(text);
        defaults.setText(mirrorKey, text);
        sync(AccountSubscription{addressA, "A"});
        EXPECT_EQ(key(), mine);
        EXPECT_EQ(subscriptionIDs(), (std::vector<Uuid>{mine}));
    }
    // An address that cannot be read counts as different: a new mirror is added.
    eraseSecret(mine);
    defaults.remove(mirrorKey);
    sync(AccountSubscription{addressA, "A"});
    EXPECT_EQ(model->snapshot().subscriptions.size(), 2u);
    EXPECT_NE(key(), mine);
}

TEST_F(MirrorTest, TheNameIsCutToEightyCharactersAndASelectionIsKept) {
    std::string longName;
    // Each round adds one visible character of three bytes: either one code point, or an "e"
    // followed by a combining accent. That makes 100 characters, 150 code points and 300 bytes, so
    // counting in the wrong unit would give a different cut. The expected name is 80 characters,
    // or 240 bytes.
    for (int index = 0; index < 100; ++index) longName += index % 2 ? "e\xCC\x81" : "名";
    sync(AccountSubscription{addressB, longName});
    const SubscriptionProfile mirror = *subscription(*key());
    EXPECT_EQ(clientcore::unicode::graphemeCount(mirror.name), 80u);
    EXPECT_EQ(mirror.name, characterPrefix(longName, 80));

    // The refresh gives new nodes; the selection moves to the match of the chosen one.
    const NodeProfile chosen =
        *std::find_if(model->snapshot().nodes.begin(), model->snapshot().nodes.end(),
                      [&](const NodeProfile& node) { return node.id == mirror.nodeIDs.back(); });
    // The chosen node is the last of the mirror's two, while adding the mirror selected the first.
    // The check is by name because the ids do not survive the refresh.
    test::waitFor(model->select(chosen));
    sync(AccountSubscription{addressB, longName});
    ASSERT_TRUE(model->snapshot().selectedNode().has_value());
    EXPECT_EQ(model->snapshot().selectedNode()->name, chosen.name);
}

TEST(CharacterPrefix, CountsUserPerceivedCharacters) {
    // Each flag is a pair of four-byte code points, so one character is eight bytes, which is why
    // the case below expects substr(0, 8). Cutting after one code point would leave half a flag.
    const std::string flags =
        "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // two flags
    // Three emoji held together by two zero-width joiners: 4 + 3 + 4 + 3 + 4 = 18 bytes that count
    // as one character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"abc", 80, "abc"},
        {"abc", 2, "ab"},
        {"", 3, ""},
        {"e\xCC\x81x", 1, "e\xCC\x81"},
        {flags, 1, flags.substr(0, 8)},
        {family + "!", 1, family},
        {"名字", 0, ""},
    };
    for (const auto& [text, count, expected] : cases) {
        EXPECT_EQ(characterPrefix(text, count), expected) << text << " " << count;
    }
}

// The window's sync: the account's answer decides, and a failed read skips the sync.
class AccountSyncTest : public MirrorTest {
   protected:
    // The token is saved before the store is built, because the store reads it then. The arguments
    // leave out --ui-testing, since a testing store would neither read the token nor send the
    // request. The first sync then creates the mirror that each test starts from.
    void SetUp() override {
        MirrorTest::SetUp();
        AccountTokenStore::save("tok");  // the fixture's in-memory keychain
        store = std::make_unique<AccountStore>(AppAccountAPI(), defaults, LaunchArguments({"tavorin"}));
        fake.answerJson(service::authSubscriptionPath, 200,
                        FakeManagedService::subscriptionJson(addressA, "A"));
        test::waitFor(syncAccountSubscription(*store, *model, defaults));
        mirror = *key();
    }

    FakeManagedService fake;
    std::unique_ptr<AccountStore> store;
    Uuid mirror;
};

TEST_F(AccountSyncTest, AFailedReadIsNeverTakenAsNoSubscription) {
    const ProfileSnapshot before = model->snapshot();
    for (const test::Handler& failure :
         {test::respond::with(500, "<html/>"), test::respond::with(200, "{\"subscription\":7}")}) {
        fake.answer(service::authSubscriptionPath, failure);
        // The two answers fail in different ways, one by its status and one by the type of its
        // content, so any exception is accepted. What matters is that the sync throws before it
        // reaches the model; an empty result would delete the mirror.
        EXPECT_ANY_THROW(test::waitFor(syncAccountSubscription(*store, *model, defaults)));
        EXPECT_EQ(model->snapshot(), before);
        EXPECT_EQ(key(), mirror);
    }
    service::originOverride = service::Override{"https://127.0.0.1:1", fake.tls()};
    EXPECT_THROW(test::waitFor(syncAccountSubscription(*store, *model, defaults)), AppAccountError);
    EXPECT_EQ(model->snapshot(), before);
}

TEST_F(AccountSyncTest, SigningOutRemovesTheMirrorAtTheNextSync) {
    fake.answerFailure(service::authSubscriptionPath, 401, "unauthorized");
    // The 401 ends the session inside fetchSubscription, which then throws, so this sync never
    // gets as far as the model.
    EXPECT_THROW(test::waitFor(syncAccountSubscription(*store, *model, defaults)), AppAccountError);
    EXPECT_NE(subscription(mirror), nullptr);  // this sync was skipped
    EXPECT_FALSE(store->token().has_value());

    // The fake would still answer 401, but with no token no request is sent. The store reports no
    // subscription, and that answer is what deletes the mirror and its key.
    test::waitFor(syncAccountSubscription(*store, *model, defaults));
    EXPECT_EQ(subscription(mirror), nullptr);
    EXPECT_FALSE(defaults.contains(mirrorKey));
}

}  // namespace
}  // namespace tavorin
