/*
 * Checks the account client in the order a call goes through it: taking the token out of a
 * subscription address, building the request, decoding the answer and loading from a fake service.
 * Failures are thrown as AccountError, which failureOf turns into an optional case so that tables
 * can list accepted and refused input side by side. Both decoding and loading start from
 * sampleAccount, a valid body that cases change or pad. The service's origin is a static setting
 * shared by the whole process, so the ServiceAddress fixture saves and restores it.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "State/Credentials.h"
#include "State/ManagedService.h"
#include "State/SharedStorage.h"
#include "State/UsageAccount.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Uuid.h"
#include "support/FakeManagedService.h"
#include "support/ScratchSharedDirectory.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
namespace json = clientcore::json;
namespace respond = test::respond;
using Case = AccountError::Case;
using Clock = std::chrono::steady_clock;

// The largest count at which a double still tells every integer from its neighbours: 2^53 and 2^53
// + 1 become the same double.
constexpr std::int64_t maxExact = 9'007'199'254'740'991;  // 2^53 - 1
// 64 hexadecimal digits in mixed case, so the tests also show that both cases are accepted and
// that the token is passed on without changing them.
const std::string token = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

// The error case a call ends with, or nothing when it succeeds.
std::optional<Case> failureOf(const std::function<void()>& call) {
    // Only AccountError is turned into a value. Any other exception, such as a cancellation, goes
    // on to the test framework and fails the test.
    try {
        call();
    } catch (const AccountError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// The total is computed from the two directions, so a period is consistent until a case breaks it.
// Each window is an hour long, even for the day and the month, and the decoder accepts that.
json::Json period(double start, std::int64_t upload, std::int64_t download) {
    return {{"start", start},
            {"end", start + 3'600'000},
            {"uploadBytes", upload},
            {"downloadBytes", download},
            {"totalBytes", upload + download},
            {"limitBytes", 1'000'000}};
}

json::Json sampleAccount() {
    return {{"userName", "李雷"},
            {"planName", "Pro"},
            {"state", "active"},
            {"expiresAt", 1767225600000},
            {"policy", {{"managed", true}, {"domainLoggingEnabled", true}, {"domainConsent", false}}},
            {"usage",
             {{"hour", period(1.7e12, 10, 20)},
              {"day", period(1.6e12, 100, 200)},
              {"month", period(1.5e12, 0, 0)}}},
            {"realtime",
             {{"uploadBps", 12.5},
              {"downloadBps", 80},
              {"connections", 3},
              {"updatedAt", 1.7e12},
              {"stale", false}}},
            {"gatewayConfigured", false},
            {"notice", "keys the client does not know are ignored"}};
}

// `text` followed by spaces up to `size` bytes: still the same JSON document.
std::string padded(std::string text, std::size_t size) {
    // size must not be below the length of the text, since resize would then cut the document
    // instead of padding it.
    text.resize(size, ' ');
    return text;
}

class ServiceAddress : public ::testing::Test {
   protected:
    // previous_ is copied in the initialiser list, before the body replaces the setting; the
    // destructor puts it back even after a failed assertion.
    ServiceAddress() : previous_(ManagedService::originOverride) {
        ManagedService::originOverride = ManagedService::Override{"https://pellux.example", std::nullopt};
    }
    ~ServiceAddress() override { ManagedService::originOverride = previous_; }

   private:
    std::optional<ManagedService::Override> previous_;
};

TEST_F(ServiceAddress, TokenIsTheHexPathOfAManagedAddressOnly) {
    EXPECT_EQ(PersonalAccountAPI::token("https://pellux.example/s/" + token), token);
    // The host is compared without regard to case, and :443 counts as no port because it is the
    // default for https.
    EXPECT_EQ(PersonalAccountAPI::token("https://PELLUX.Example:443/s/" + token), token);

    // Near misses of the accepted form. Even a bare "?" or "#" is refused, and the scheme must be
    // lower case although the host need not be. The lengths tried are 63 and 65 digits. "%61" is
    // an encoded "a": with the 61 digits after it the raw text is again 64 characters long, so it
    // is the "%" that has to be refused.
    const std::vector<std::string> refused = {
        "https://pellux.example:8443/s/" + token,
        "https://pellux.example/s/" + token + "/",
        "https://pellux.example/s/" + token + "?",
        "https://pellux.example/s/" + token + "?utm=1",
        "https://pellux.example/s/" + token + "#",
        "https://user@pellux.example/s/" + token,
        "https://user:pw@pellux.example/s/" + token,
        "http://pellux.example/s/" + token,
        "HTTPS://pellux.example/s/" + token,
        "https://other.example/s/" + token,
        "https://pellux.example.evil/s/" + token,
        "https://pellux.example/s/" + token.substr(1),
        "https://pellux.example/s/" + token + "0",
        "https://pellux.example/s/" + token.substr(1) + "g",
        "https://pellux.example/s/%61" + token.substr(3),
        "https://pellux.example/x/" + token,
        "https://pellux.example/S/" + token,
        "//pellux.example/s/" + token,
        "https://pellux example/s/" + token,
        "",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        EXPECT_EQ(failureOf([&] { PersonalAccountAPI::token(address); }), Case::unsupported);
    }

    // The address used next is one that was accepted above, so the empty origin is the only reason
    // for its refusal. The fixture's destructor undoes the change.
    ManagedService::originOverride->origin.clear();  // a build without the service
    EXPECT_EQ(failureOf([] { PersonalAccountAPI::token("https://pellux.example/s/" + token); }),
              Case::unsupported);
}

TEST_F(ServiceAddress, RequestsCarryTheTokenAndExactlyTheConsentKey) {
    const PersonalAccountAPI api(token);
    // An absent consent means reading the account; a Boolean, whichever it is, means changing the
    // consent.
    const AccountRequest read = api.request(std::nullopt);
    EXPECT_EQ(read.request.url().toString().toStdString(), "https://pellux.example/client/account");
    EXPECT_EQ(read.method, "GET");
    EXPECT_TRUE(read.body.isEmpty());
    EXPECT_EQ(read.request.rawHeader("Authorization").toStdString(), "Bearer " + token);
    EXPECT_EQ(read.request.rawHeader("Accept"), "application/json");
    EXPECT_FALSE(read.request.hasRawHeader("Content-Type"));

    // false has to be tried as well: an optional holding false is not empty, and taking it for "no
    // change" would turn a withdrawal into a plain read.
    for (const bool consent : {true, false}) {
        const AccountRequest change = api.request(consent);
        EXPECT_EQ(change.request.url().toString().toStdString(), "https://pellux.example/client/consent");
        EXPECT_EQ(change.method, "POST");
        EXPECT_EQ(change.body, consent ? R"({"domainConsent":true})" : R"({"domainConsent":false})");
        EXPECT_EQ(change.request.rawHeader("Content-Type"), "application/json");
    }
}

TEST(UsageAccountDecode, ReadsEveryField) {
    json::Json body = sampleAccount();
    // A missing limit and, on the next line, a null date are the two ways a value can be absent;
    // both must read as nullopt.
    body["usage"]["month"].erase("limitBytes");
    body["realtime"]["updatedAt"] = nullptr;
    const UsageAccount account = PersonalAccountAPI::decode(json::dump(body));
    EXPECT_EQ(account.userName, "李雷");
    EXPECT_EQ(account.state, "active");
    EXPECT_EQ(account.expiresAt, 1767225600000.0);
    EXPECT_EQ(account.policy, (UsageAccount::Policy{true, true, false}));
    // Fields are given by position: start, end, upload, download, total and limit, here 10 + 20 =
    // 30.
    EXPECT_EQ(account.usage.hour, (UsageAccount::Period{1.7e12, 1.7e12 + 3'600'000, 10, 20, 30, 1'000'000}));
    EXPECT_EQ(account.usage.month.limitBytes, std::nullopt);
    // The service may write a rate as an integer: 80 is read as well as 12.5.
    EXPECT_EQ(account.realtime, (UsageAccount::Realtime{12.5, 80, 3, std::nullopt, false}));
    EXPECT_FALSE(account.gatewayConfigured);
}

TEST(UsageAccountDecode, RefusesMissingValuesAndFiguresOutOfRange) {
    using Pointer = json::Json::json_pointer;
    // expected is the case a change must end with; nullopt marks a change that the decoder has to
    // accept.
    struct Change {
        std::string name;
        std::function<void(json::Json&)> apply;
        std::optional<Case> expected;
    };
    // The returned function is stored in the table and runs after this call has ended, so the
    // pointer and the value are captured by copy.
    const auto set = [](std::string pointer, json::Json value) {
        return [pointer, value](json::Json& body) { body[Pointer(pointer)] = value; };
    };
    // An empty parent is the JSON pointer for the whole document, which is how a key at the top
    // level is removed.
    const auto remove = [](std::string parent, std::string key) {
        return [parent, key](json::Json& body) { body[Pointer(parent)].erase(key); };
    };
    // Most rows sit right beside a valid figure: the hour's total is 30, so 31 is off by one, and
    // the day starts at 1.6e12, so the same number as its end leaves a window of no length. A
    // value of -0.0 equals zero and passes, while -1 does not.
    const std::vector<Change> changes = {
        {"no limit is unmetered", set("/usage/day/limitBytes", nullptr), std::nullopt},
        {"limit -1", set("/usage/day/limitBytes", -1), Case::invalidResponse},
        {"sum off by one", set("/usage/hour/totalBytes", 31), Case::invalidResponse},
        {"empty window", set("/usage/day/end", 1.6e12), Case::invalidResponse},
        {"window backwards", set("/usage/day/end", 1.5e12), Case::invalidResponse},
        {"negative bytes",
         [](json::Json& b) {
             // The total is lowered along with the upload, -5 + 20 = 15, so the sum still holds
             // and the sign alone is what gets refused.
             b["usage"]["hour"]["uploadBytes"] = -5;
             b["usage"]["hour"]["totalBytes"] = 15;
         },
         Case::invalidResponse},
        {"largest exact count",
         [](json::Json& b) {
             // The month's download is 0, so upload and total can both stand at the bound and
             // still agree.
             b["usage"]["month"]["uploadBytes"] = maxExact;
             b["usage"]["month"]["totalBytes"] = maxExact;
             b["usage"]["month"]["limitBytes"] = maxExact;
         },
         std::nullopt},
        {"count past 2^53",
         [](json::Json& b) {
             // Both figures become 2^53 and the upload is 0, so the sum is right and only the size
             // is out of range.
             b["usage"]["month"]["downloadBytes"] = maxExact + 1;
             b["usage"]["month"]["totalBytes"] = maxExact + 1;
         },
         Case::invalidResponse},
        {"limit past 2^53", set("/usage/month/limitBytes", maxExact + 1), Case::invalidResponse},
        {"negative zero rate", set("/realtime/uploadBps", -0.0), std::nullopt},
        {"negative rate", set("/realtime/downloadBps", -1), Case::invalidResponse},
        {"negative connections", set("/realtime/connections", -1), Case::invalidResponse},
        {"stale takes part in no check", set("/realtime/stale", true), std::nullopt},
        {"missing key", remove("", "gatewayConfigured"), Case::invalidResponse},
        {"missing period", remove("/usage", "month"), Case::invalidResponse},
        {"null text", set("/state", nullptr), Case::invalidResponse},
        {"number as text", set("/expiresAt", "1767225600000"), Case::invalidResponse},
        {"integer as Boolean", set("/policy/managed", 1), Case::invalidResponse},
        {"fractional byte count", set("/usage/hour/uploadBytes", 10.5), Case::invalidResponse},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Every row starts from a new sample, so one change cannot hide or cause the result of the
        // next.
        json::Json body = sampleAccount();
        change.apply(body);
        EXPECT_EQ(failureOf([&] { PersonalAccountAPI::decode(json::dump(body)); }), change.expected);
    }

    // Texts the writer above cannot make.
    std::string infinite = json::dump(sampleAccount());
    // Replaces the 13 digits of expiresAt in the finished text. 1e400 is valid JSON grammar but
    // lies beyond the largest double, about 1.8e308, so it has no finite value.
    infinite.replace(infinite.find("1767225600000"), 13, "1e400");
    // The other texts are an object that never ends, an array in place of the object, nothing at
    // all, and a valid account with one character after it.
    for (const std::string& text :
         {infinite, std::string("{"), std::string("[]"), std::string(), json::dump(sampleAccount()) + "x"}) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(failureOf([&] { PersonalAccountAPI::decode(text); }), Case::invalidResponse);
    }
}

TEST(UsageAccountDecode, BoundsTheBodyAt131072Bytes) {
    const std::string text = json::dump(sampleAccount());
    // The bound is 128 * 1024 bytes and includes its last byte. One space more is refused with its
    // own case, although the document would still parse.
    EXPECT_EQ(failureOf([&] { PersonalAccountAPI::decode(padded(text, 131'072)); }), std::nullopt);
    EXPECT_EQ(failureOf([&] { PersonalAccountAPI::decode(padded(text, 131'073)); }), Case::tooLarge);
}

TEST(UsageAccountMessages, EachCaseHasItsText) {
    // The tests of the account sheet expect several of these texts word for word, so a new wording
    // has to be made there too.
    EXPECT_EQ(AccountError(Case::unsupported).message(), "该订阅不支持 Pellux 账户查询。");
    EXPECT_EQ(AccountError(Case::unauthorized).message(), "订阅凭证已失效，请向订阅提供方获取新的完整地址。");
    EXPECT_EQ(AccountError(Case::invalidResponse).message(),
              "账户服务暂时不可用或返回了无效数据，请稍后重试。");
    EXPECT_EQ(AccountError(Case::tooLarge).message(), "账户服务返回的数据过大，已停止读取。");
    EXPECT_EQ(AccountError(Case::network).message(), "无法连接账户服务，请检查网络后重试。");
}

class UsageAccountLoad : public ::testing::Test {
   protected:
    test::FakeManagedService service;
    PersonalAccountAPI api{token};

    // Without a consent the client reads the account; the optional is passed on unchanged to load.
    std::optional<Case> loadFailure(const PersonalAccountAPI& client,
                                    std::optional<bool> consent = std::nullopt) {
        return failureOf([&] { test::waitFor(client.load(consent)); });
    }
};

TEST_F(UsageAccountLoad, ReadsTheAccountWithTheBearerToken) {
    service.answerJson(ManagedService::accountPath, 200, json::dump(sampleAccount()));
    const UsageAccount account = test::waitFor(api.load(std::nullopt));
    EXPECT_EQ(account.planName, "Pro");

    const auto received = service.requests();
    // Stops the test before received[0] is used, and shows that one load makes exactly one
    // request.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, ManagedService::accountPath);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(received[0].header("Accept"), "application/json");
    // The token is the only thing that identifies the caller, so no cookie may go with it.
    EXPECT_EQ(received[0].header("Cookie"), std::nullopt);
    EXPECT_TRUE(received[0].body.empty());
}

TEST_F(UsageAccountLoad, ChangesTheConsentWithOneBooleanKey) {
    json::Json answer = sampleAccount();
    // The service's answer already holds the new consent, and load returns that account. No second
    // request is needed to learn the result, which the last line of the test checks.
    answer["policy"]["domainConsent"] = true;
    service.answerJson(ManagedService::consentPath, 200, json::dump(answer));
    EXPECT_TRUE(test::waitFor(api.load(true)).policy.domainConsent);

    const auto received = service.requests(ManagedService::consentPath);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, R"({"domainConsent":true})");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(service.requests(ManagedService::accountPath).empty());
}

TEST_F(UsageAccountLoad, MapsEveryRefusal) {
    const std::string valid = json::dump(sampleAccount());
    struct Answer {
        std::string name;
        test::Handler handler;
        std::optional<Case> expected;
    };
    // The 500 carries a valid account, so the status must be judged before the body. A chunked
    // answer declares no length, so the bound has to be enforced while reading: 131,072 bytes are
    // exactly 16 chunks of 8,192, and one byte more is refused. In the last row the body ends
    // before the 10,000 bytes it declared, which counts as a broken connection and not as bad
    // data.
    const std::vector<Answer> answers = {
        {"401", respond::with(401, R"({"error":"unauthorized"})"), Case::unauthorized},
        {"403 is no credential fault here", respond::with(403), Case::invalidResponse},
        {"500", respond::with(500, valid), Case::invalidResponse},
        {"204", respond::with(204), Case::invalidResponse},
        {"redirect", respond::redirect("/elsewhere"), Case::invalidResponse},
        {"not JSON", respond::with(200, "<html>"), Case::invalidResponse},
        {"declared past the bound", respond::with(200, padded(valid, 131'073)), Case::tooLarge},
        {"streamed past the bound", respond::chunked(padded(valid, 131'073), 8'192), Case::tooLarge},
        {"streamed at the bound", respond::chunked(padded(valid, 131'072), 8'192), std::nullopt},
        {"declared length a lie", respond::wrongLength(10'000, valid), Case::network},
    };
    // A valid account waits at the redirect's target, so following the redirect would make that
    // row succeed instead of fail.
    service.answer("/elsewhere", respond::with(200, valid));
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        // Replaces the answer for the same path, so the rows run one after another against a
        // single client and service.
        service.answer(ManagedService::accountPath, answer.handler);
        EXPECT_EQ(loadFailure(api), answer.expected);
    }
    EXPECT_TRUE(service.requests("/elsewhere").empty());
}

TEST_F(UsageAccountLoad, ASilentOrMissingServiceIsANetworkFailure) {
    // The two durations are separate limits. Here the short one, 200 ms, has to end a wait during
    // which the service goes silent.
    const PersonalAccountAPI impatient(token, {200ms, 2s});
    service.answer(ManagedService::accountPath, respond::stall(1'000, 5s));
    const auto started = Clock::now();
    EXPECT_EQ(loadFailure(impatient), Case::network);
    EXPECT_LT(Clock::now() - started, 4s);  // the stall lasts 5 s

    // Four pieces 100 ms apart take about 400 ms. No gap comes near the first limit of 1 s, so it
    // is the second one, 250 ms, that ends a transfer which is still making progress.
    service.answer(ManagedService::accountPath, respond::slow(json::dump(sampleAccount()), 4, 100ms));
    EXPECT_EQ(loadFailure(PersonalAccountAPI(token, {1s, 250ms})), Case::network);

    // api was built before this change and still has to fail, so the origin is looked up at each
    // load and not kept from construction.
    ManagedService::originOverride->origin = "https://127.0.0.1:1";  // nothing listens there
    EXPECT_EQ(loadFailure(api), Case::network);
}

TEST_F(UsageAccountLoad, CancellingEndsTheTransferAtOnce) {
    // 50 pieces 200 ms apart make the 10 s named below, so the transfer is certainly still running
    // when the timer fires.
    service.answer(ManagedService::accountPath, respond::slow(json::dump(sampleAccount()), 50, 200ms));
    CancellationToken cancel;
    // The lambda holds a copy of the token, yet cancelling it ends the load that was given the
    // original: copies share one state.
    QTimer::singleShot(300ms, [cancel] { cancel.cancel(); });
    const auto started = Clock::now();
    // Cancelling has its own exception type, so a caller can tell it from a network failure and
    // show no error for it.
    EXPECT_THROW(test::waitFor(api.load(std::nullopt, cancel)), CancellationError);
    EXPECT_LT(Clock::now() - started, 3s);  // far below the answer's own 10 s

    // Cancelled before it starts: nothing is sent.
    const std::size_t before = service.requests().size();
    // The token stays cancelled after its first use, so it can serve again here. The unchanged
    // count shows that not even a consent change gets out.
    EXPECT_THROW(test::waitFor(api.load(true, cancel)), CancellationError);
    EXPECT_EQ(service.requests().size(), before);
}

// The subscription address lives in the Secret Service; the token read from it is the only
// credential sent, and the address itself is never contacted.
TEST_F(UsageAccountLoad, UsesTheTokenOfAStoredSubscriptionAddress) {
    service.answerJson(ManagedService::accountPath, 200, json::dump(sampleAccount()));
    const clientcore::Uuid id = clientcore::Uuid::random();
    // Has to exist before the credentials are opened below, so that they work in the scratch
    // directory.
    const test::ScratchSharedDirectory shared;
    Credentials::openShared()->saveSecret(service.url("/s/" + token), id, SharedStorage::SecretKind::secret);
    const std::string stored = Credentials::openShared()->secret(id);
    // Deleted right after reading and before any check, so a failed assertion cannot leave the
    // entry behind. The client works from the copy in `stored`.
    Credentials::openShared()->deleteSecrets(id);

    const PersonalAccountAPI client(PersonalAccountAPI::token(stored));
    EXPECT_EQ(test::waitFor(client.load(std::nullopt)).userName, "李雷");
    const auto received = service.requests();
    // One request in all, so the subscription address was not fetched on the way to the account.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
    // The token travels in the header alone and must not appear in the request's path.
    EXPECT_EQ(received[0].target.find(token), std::string::npos);
}

}  // namespace
}  // namespace tavorin
