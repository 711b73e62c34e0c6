// The account store against the fake managed service, with the session token in the real
// Secret Service (the test command starts one): the gate, sign-in, refresh, sign-out,
// deletion, testing mode, and answers that arrive after their session ended.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <string>
#include <vector>

#include "Platform/SecretServiceKeychain.h"
#include "State/AccountStore.h"
#include "State/SharedStorage.h"
#include "clientcore/support/Json.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using test::FakeManagedService;
namespace respond = test::respond;
namespace service = ManagedService;
namespace json = clientcore::json;

// The tests compare whole records with this one, so it must equal the account the fake answers
// with when signInSucceeds is given a token but no JSON.
const AppAccount sampleAccount{7, "user@example.com", "email",
                               AppAccount::Plan{"Pro", 1767225600000.0, true}};

// Answers with `handler` after `delay`, so a test can act while the request is pending.
test::Handler delayed(std::chrono::milliseconds delay, test::Handler handler) {
    // Both values are captured by copy, because the returned handler runs long after this call has
    // ended. It is called with the request and connection of the moment, so one delayed handler
    // can answer several requests.
    return [delay, handler](const test::RecordedRequest& request, test::Connection& connection) {
        // A pause that reports false ends the handler with no answer written to the connection.
        if (connection.pause(delay)) handler(request, connection);
    };
}

// Reads the item through a keychain object of its own and not through AccountTokenStore::load,
// which gives no token for an unreadable item as well as for a missing one. Here any status but ok
// and notFound fails the test, so a broken Secret Service cannot pass for a signed-out state.
std::optional<std::string> storedToken() {
    const Keychain::ReadResult read = SecretServiceKeychain().get(AccountTokenStore::query());
    if (read.status == Keychain::Status::ok) return read.secret;
    EXPECT_EQ(read.status, Keychain::Status::notFound) << "the Secret Service must be running";
    return std::nullopt;
}

// Stores made in one test share the keychain item and `defaults`, so making a second store stands
// for the next launch of the app: it sees what the first one left behind.
class AccountStoreTest : public ::testing::Test {
   protected:
    // The keychain has to be chosen before the token is removed, because AccountTokenStore works
    // on whichever keychain SharedStorage holds. A token left by an earlier test would otherwise
    // hide the gate in this one.
    void SetUp() override {
        SharedStorage::setKeychain(nullptr);  // the Secret Service
        AccountTokenStore::remove();
    }
    void TearDown() override { AccountTokenStore::remove(); }

    // The store is returned as a temporary, so C++17 builds it directly in the caller's variable,
    // with no copy or move. With the default empty arguments it is an ordinary launch outside
    // testing mode.
    AccountStore makeStore(std::vector<std::string> arguments = {}) {
        return AccountStore(AppAccountAPI(), defaults, LaunchArguments(std::move(arguments)));
    }

    FakeManagedService fake;
    InMemoryPreferences defaults;
};

TEST_F(AccountStoreTest, TheGateFollowsTheStoredTokenAndTheSkippedChoice) {
    EXPECT_TRUE(makeStore().showsGate());

    defaults.setBoolean(preferencekeys::authSkipped, true);
    // Each store in this test is made after the preference or token it should see, since that
    // state is picked up when a store is built.
    AccountStore skipped = makeStore();
    EXPECT_TRUE(skipped.skipped());
    EXPECT_FALSE(skipped.showsGate());
    EXPECT_EQ(skipped.token(), std::nullopt);

    AccountTokenStore::save("stored-token");
    AccountStore signedIn = makeStore();
    EXPECT_EQ(signedIn.token(), "stored-token");
    // The keychain holds the token alone, so a restored session has no account record until a
    // refresh or a sign-in brings one. The token is enough to keep the gate away.
    EXPECT_EQ(signedIn.account(), std::nullopt);
    EXPECT_FALSE(signedIn.showsGate());
}

TEST_F(AccountStoreTest, TestingModeNeverReadsOrWritesTheKeychainOrThePreference) {
    // Both places are seeded with values that testing mode has to contradict: a token while the
    // store reports none, and a false choice while the second store reports skipped. The last two
    // checks find the seeds unchanged.
    AccountTokenStore::save("stored-token");
    defaults.setBoolean(preferencekeys::authSkipped, false);

    AccountStore gate = makeStore({"tavorin", "--ui-testing", "--show-auth"});
    EXPECT_TRUE(gate.testing());
    EXPECT_EQ(gate.token(), std::nullopt);
    EXPECT_TRUE(gate.showsGate());

    // Without --show-auth a testing store starts as skipped, whatever the preference says, so the
    // gate stays away.
    AccountStore store = makeStore({"tavorin", "--ui-testing"});
    EXPECT_TRUE(store.skipped());
    EXPECT_FALSE(store.showsGate());

    fake.signInSucceeds("fresh-token");
    test::waitFor(store.login("a@b.c", "pw"));
    EXPECT_EQ(store.token(), "fresh-token");
    // The store holds a token here, so being signed out is not the reason that neither call sends
    // a request; testing mode is.
    test::waitFor(store.refresh());
    test::waitFor(store.fetchSubscription());
    EXPECT_TRUE(fake.requests(service::authMePath).empty());
    EXPECT_TRUE(fake.requests(service::authSubscriptionPath).empty());
    test::waitFor(store.logout());
    EXPECT_EQ(store.token(), std::nullopt);
    // Sign-in and sign-out ran in between, yet the seeded token is still there: the session of a
    // testing store lives in memory.
    EXPECT_EQ(storedToken(), "stored-token");
    EXPECT_EQ(defaults.boolean(preferencekeys::authSkipped), false);
}

TEST_F(AccountStoreTest, SignInNormalisesTheAddressAndKeepsTheTokenInTheKeychain) {
    fake.signInSucceeds("tok-login");
    defaults.setBoolean(preferencekeys::authSkipped, true);
    AccountStore store = makeStore();
    // The spies are attached before the sign-in, so they count the signals of that one call: one
    // token change, and no gate change because the skipped choice had already hidden the gate.
    QSignalSpy tokenChanges(&store, &AccountStore::tokenChanged);
    QSignalSpy gateChanges(&store, &AccountStore::showsGateChanged);

    test::waitFor(store.login("  User@Example.COM\n", "  Pass word"));
    const test::RecordedRequest request = fake.requests(service::authLoginPath).at(0);
    EXPECT_EQ(json::parse(request.body),
              (json::Json{{"email", "user@example.com"}, {"password", "  Pass word"}}));
    EXPECT_EQ(store.token(), "tok-login");
    EXPECT_EQ(store.account(), sampleAccount);
    EXPECT_TRUE(store.skipped());  // signing in leaves the choice alone
    EXPECT_EQ(storedToken(), "tok-login");
    EXPECT_EQ(tokenChanges.count(), 1);
    EXPECT_EQ(gateChanges.count(), 0);

    // register and reset sign in the same way; a later session replaces the stored token.
    fake.signInSucceeds("tok-register");
    test::waitFor(store.registerAccount(" New@B.c ", "123456", "pw"));
    EXPECT_EQ(json::parse(fake.requests(service::authRegisterPath).at(0).body),
              (json::Json{{"email", "new@b.c"}, {"code", "123456"}, {"password", "pw"}}));
    EXPECT_EQ(storedToken(), "tok-register");
    fake.signInSucceeds("tok-reset");
    test::waitFor(store.reset("R@B.C", "654321", "pw2"));
    EXPECT_EQ(store.token(), "tok-reset");
    // A new store reads the token from the keychain, which shows that the third sign-in replaced
    // the stored item and not just the value in memory.
    EXPECT_EQ(makeStore().token(), "tok-reset");

    test::waitFor(store.sendCode(" Code@B.C", "reset"));
    EXPECT_EQ(json::parse(fake.requests(service::authCodePath).at(0).body),
              (json::Json{{"email", "code@b.c"}, {"purpose", "reset"}}));
}

TEST_F(AccountStoreTest, FailedSignInChangesNothing) {
    AccountTokenStore::save("old-token");
    AccountStore store = makeStore();
    fake.answerFailure(service::authLoginPath, 401, "invalid_credentials");
    EXPECT_THROW(test::waitFor(store.login("a@b.c", "wrong")), AppAccountError);
    // A successful status with a token but no account is still a failed sign-in. The body has to
    // parse as a whole before anything is stored, otherwise "half" would replace "old-token".
    fake.answerJson(service::authLoginPath, 200, R"({"token":"half"})");
    EXPECT_THROW(test::waitFor(store.login("a@b.c", "pw")), json::JsonError);
    EXPECT_EQ(store.token(), "old-token");
    EXPECT_EQ(store.account(), std::nullopt);
    EXPECT_FALSE(store.skipped());
    EXPECT_EQ(storedToken(), "old-token");
}

TEST_F(AccountStoreTest, RefreshReadsTheAccountAndEndsTheSessionOnlyWhenUnauthorized) {
    AccountTokenStore::save("tok");
    AccountStore store = makeStore();
    fake.signInSucceeds("tok");
    test::waitFor(store.refresh());
    EXPECT_EQ(store.account(), sampleAccount);
    EXPECT_EQ(fake.requests(service::authMePath).at(0).header("Authorization"), "Bearer tok");

    // Neither a server error nor a body without an account reaches the caller of refresh: the call
    // returns normally and the earlier token and record stay.
    for (const test::Handler& failure : {respond::with(500, "<html/>"), respond::with(200, "{}")}) {
        fake.answer(service::authMePath, failure);
        test::waitFor(store.refresh());
        EXPECT_EQ(store.token(), "tok");
        EXPECT_EQ(store.account(), sampleAccount);
    }
    // This answer resembles an expired session but differs from it in both the status and the
    // capital letter of the error code, so the session goes on.
    fake.answerFailure(service::authMePath, 403, "Unauthorized");
    test::waitFor(store.refresh());
    EXPECT_EQ(store.token(), "tok");

    // The choice is set so that the end of the session has something to clear. If it stayed, the
    // gate would remain hidden after the token had gone.
    defaults.setBoolean(preferencekeys::authSkipped, true);
    fake.answerFailure(service::authMePath, 401, "unauthorized");
    test::waitFor(store.refresh());
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_EQ(store.account(), std::nullopt);
    EXPECT_TRUE(store.showsGate());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(defaults.contains(preferencekeys::authSkipped));
}

TEST_F(AccountStoreTest, FetchSubscriptionPassesFailuresAndSignsOutWhenUnauthorized) {
    // With no token there is nothing to ask about, so the result is empty and no request is sent.
    AccountStore signedOut = makeStore();
    EXPECT_EQ(test::waitFor(signedOut.fetchSubscription()), std::nullopt);
    EXPECT_TRUE(fake.requests(service::authSubscriptionPath).empty());

    AccountTokenStore::save("tok");
    AccountStore store = makeStore();
    fake.answerJson(service::authSubscriptionPath, 200,
                    FakeManagedService::subscriptionJson("https://s.example/a", "A"));
    EXPECT_EQ(test::waitFor(store.fetchSubscription()), (AccountSubscription{"https://s.example/a", "A"}));

    fake.answerFailure(service::authSubscriptionPath, 500, "rate_limited");
    // The lambda turns the thrown error into a value that can be compared. If nothing is thrown it
    // returns offline(), which differs from the expected error, so a silent success fails the
    // check too. The code "rate_limited" comes from the body, not from the status 500.
    EXPECT_EQ(AppAccountError::server("rate_limited"), [&] {
        try {
            test::waitFor(store.fetchSubscription());
        } catch (const AppAccountError& error) {
            return error;
        }
        return AppAccountError::offline();
    }());
    EXPECT_EQ(store.token(), "tok");

    // Unlike refresh, this call both ends the session and passes the error on, so the caller can
    // tell a lost session from an account without a subscription.
    fake.answerFailure(service::authSubscriptionPath, 401, "unauthorized");
    try {
        test::waitFor(store.fetchSubscription());
        ADD_FAILURE() << "no error";
    } catch (const AppAccountError& error) {
        EXPECT_TRUE(error.isUnauthorized());
    }
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AccountStoreTest, LogoutEndsTheSessionEvenWhenTheServiceIsUnreachable) {
    fake.signInSucceeds("tok");
    AccountTokenStore::save("tok");
    defaults.setBoolean(preferencekeys::authSkipped, true);
    AccountStore store = makeStore();
    // Sign-out also clears the skipped choice. With the choice left in place, the user would have
    // no session and still not see the gate.
    test::waitFor(store.logout());
    const test::RecordedRequest request = fake.requests(service::authLogoutPath).at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_FALSE(store.skipped());
    EXPECT_TRUE(store.showsGate());
    EXPECT_FALSE(defaults.contains(preferencekeys::authSkipped));

    AccountTokenStore::save("tok-2");
    AccountStore unreachable = makeStore();
    // The override sends requests to a local port other than the fake's, so the sign-out request
    // cannot succeed. The session must end on this device all the same.
    service::originOverride = service::Override{"https://127.0.0.1:1", fake.tls()};
    test::waitFor(unreachable.logout());
    EXPECT_EQ(unreachable.token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);

    // Skipped without a session: logout shows the gate again.
    AccountStore skipped = makeStore();
    // Logout has a second job when there is no token: it takes back the skipped choice.
    skipped.setSkipped(true);
    test::waitFor(skipped.logout());
    EXPECT_TRUE(skipped.showsGate());
}

TEST_F(AccountStoreTest, DeleteAccountKeepsTheSessionWhenRefused) {
    AccountTokenStore::save("tok");
    AccountStore store = makeStore();
    // The same answer ends the session in refresh and fetchSubscription. For a deletion it counts
    // as a refusal, so the token stays in memory and in the keychain and the user can try again.
    fake.answerFailure(service::authAccountPath, 401, "unauthorized");
    EXPECT_THROW(test::waitFor(store.deleteAccount()), AppAccountError);
    EXPECT_EQ(store.token(), "tok");
    EXPECT_EQ(storedToken(), "tok");

    fake.answer(service::authAccountPath, respond::with(204));
    test::waitFor(store.deleteAccount());
    // The refused attempt was recorded first, so the accepted one is the last request.
    const test::RecordedRequest request = fake.requests(service::authAccountPath).back();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);

    test::waitFor(store.deleteAccount());  // signed out: nothing is sent
    // Two requests are the refused and the accepted one; the third call had no token and added
    // none.
    EXPECT_EQ(fake.requests(service::authAccountPath).size(), 2u);
}

TEST_F(AccountStoreTest, AnswersArrivingAfterTheirSessionEndedWriteNothing) {
    AccountTokenStore::save("tok");
    AccountStore store = makeStore();
    fake.signInSucceeds("tok");
    fake.answer(
        service::authMePath,
        delayed(400ms, respond::with(200, "{\"account\":" + FakeManagedService::sampleAccountJson() + "}")));
    fake.answer(
        service::authSubscriptionPath,
        delayed(400ms, respond::with(200, FakeManagedService::subscriptionJson("https://s.example/a", "A"))));
    // A QCoro task starts running when it is called, not when it is awaited, so both requests are
    // under way before logout begins. The 400 ms delay leaves time for the sign-out to finish
    // first.
    auto refreshing = store.refresh();
    auto fetching = store.fetchSubscription();
    test::waitFor(store.logout());
    // The two calls end differently: refresh returns normally and drops the record, while
    // fetchSubscription throws CancellationError because it has a result to deliver and no session
    // to deliver it for.
    test::waitFor(std::move(refreshing));
    EXPECT_EQ(store.account(), std::nullopt);
    EXPECT_THROW(test::waitFor(std::move(fetching)), CancellationError);
    EXPECT_TRUE(store.showsGate());

    // A sign-in pending across a sign-out is dropped, keychain included.
    fake.answer(service::authLoginPath,
                delayed(400ms, respond::with(200, FakeManagedService::sessionJson(
                                                      "late", FakeManagedService::sampleAccountJson()))));
    auto signingIn = store.login("a@b.c", "pw");
    // The store has no token at this point, so the logout below has no session to end. It must
    // still cancel the sign-in that is waiting, or "late" would be stored after the user had
    // signed out.
    store.setSkipped(true);
    test::waitFor(store.logout());
    EXPECT_THROW(test::waitFor(std::move(signingIn)), CancellationError);
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);

    // An old session's "unauthorized" does not end the session that replaced it.
    fake.signInSucceeds("first");
    test::waitFor(store.login("a@b.c", "pw"));
    fake.answer(service::authMePath, delayed(400ms, respond::with(401, R"({"error":"unauthorized"})",
                                                                  {{"Content-Type", "application/json"}})));
    // This request carries the token "first". Its 401 arrives after "second" has taken over, so an
    // answer must be matched to the session that asked before it may clear anything.
    auto staleRefresh = store.refresh();
    fake.answerJson(service::authLoginPath, 200,
                    FakeManagedService::sessionJson("second", FakeManagedService::sampleAccountJson()));
    test::waitFor(store.login("a@b.c", "pw"));
    test::waitFor(std::move(staleRefresh));
    EXPECT_EQ(store.token(), "second");
    EXPECT_EQ(storedToken(), "second");
}

TEST_F(AccountStoreTest, TheStoreMayGoWhileARequestRuns) {
    AccountTokenStore::save("tok");
    fake.answer(service::authMePath, delayed(300ms, respond::with(401, R"({"error":"unauthorized"})")));
    // The store lives inside the lambda and is destroyed when the lambda returns, while its
    // request still has about 300 ms to wait. The task must finish without touching the store, and
    // the late 401 must not remove the stored token.
    QCoro::Task<void> refreshing = [&] {
        AccountStore store = makeStore();
        return store.refresh();
    }();
    test::waitFor(std::move(refreshing));
    EXPECT_EQ(storedToken(), "tok");
}

TEST(AccountTokenStore, ItemIsTheAccountSessionItemAndUnreadableMeansNone) {
    EXPECT_EQ(AccountTokenStore::query(), (KeychainItem{"pellux.account", "session", std::nullopt}));
    auto memory = std::make_shared<InMemoryKeychain>();
    SharedStorage::setKeychain(memory);
    // These two bytes are not valid UTF-8, so the item exists but cannot be a token. It loads as
    // no token, and a later save replaces it.
    memory->items[AccountTokenStore::query()] = "\xff\xfe";
    EXPECT_EQ(AccountTokenStore::load(), std::nullopt);
    AccountTokenStore::save("t");
    EXPECT_EQ(AccountTokenStore::load(), "t");
    // A failed save leaves no item: the old token never comes back on the next launch.
    memory->items[AccountTokenStore::query()] = "old";
    // Passes everything but set on to the inner keychain. The write in save fails while removal
    // still works, so "old" can be gone afterwards only if save removes it.
    struct RefusingSet final : Keychain {
        explicit RefusingSet(InMemoryKeychain& inner) : inner(inner) {}
        ReadResult get(const KeychainItem& item) override { return inner.get(item); }
        Status set(const KeychainItem&, std::string_view) override { return Status::failed; }
        Status remove(const KeychainItem& item) override { return inner.remove(item); }
        Listing list(std::string_view service, const Page& page) override {
            return inner.list(service, page);
        }
        InMemoryKeychain& inner;
    };
    SharedStorage::setKeychain(std::make_shared<RefusingSet>(*memory));
    AccountTokenStore::save("new");
    EXPECT_EQ(AccountTokenStore::load(), std::nullopt);
    memory->failing = true;
    EXPECT_EQ(AccountTokenStore::load(), std::nullopt);
    // The keychain is shared by the whole process, and RefusingSet refers to `memory`, which goes
    // at the end of this test. It has to be uninstalled before then.
    SharedStorage::setKeychain(nullptr);
}

}  // namespace
}  // namespace tavorin
