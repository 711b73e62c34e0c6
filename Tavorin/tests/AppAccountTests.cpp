// The sign-in client against the fake managed service on the local TLS server: exact
// requests, the records, every refusal code, bounded answers, redirects and time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "State/AppAccount.h"
#include "clientcore/support/Json.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using test::FakeManagedService;
using test::RecordedRequest;
namespace respond = test::respond;
namespace json = clientcore::json;
namespace service = ManagedService;

// Each test gives the fake service an answer for a path, runs an AppAccountAPI operation to its
// end with waitFor, and checks the result or the requests that the service recorded. Failures come
// in three kinds that must not be mixed up: server(code) for a refusal, offline() when no usable
// answer arrived, and JsonError for a success whose body is not the expected record.
// accountErrorOf turns the first two into values that can be compared and lets a JsonError pass
// through, which fails the test. The client finds the service through the global
// service::originOverride, which creating a FakeManagedService points at that instance.
template <typename Work>
AppAccountError accountErrorOf(Work work) {
    try {
        work();
    } catch (const AppAccountError& error) {
        return error;
    }
    // ADD_FAILURE records the failure but doesn't leave the function, so something must still be
    // returned; no test here expects this code.
    ADD_FAILURE() << "no AppAccountError";
    return AppAccountError::server("none thrown");
}

class AppAccountTest : public ::testing::Test {
   protected:
    // GoogleTest builds a new fixture for each test, so answers and recorded requests don't carry
    // over. Being declared first, the service also outlives the client.
    FakeManagedService fake;
    AppAccountAPI api;
};

TEST_F(AppAccountTest, EachOperationSendsItsExactRequest) {
    // Prepares good answers for all six operations at once, with this token in the session.
    fake.signInSucceeds("tok-1");
    struct Case {
        std::string_view path;
        std::string method;
        // None means that the request must have neither a body nor a Content-Type header.
        std::optional<json::Json> body;
        std::optional<std::string> authorization;
        std::function<void()> call;
    };
    // The blank before the e-mail, the blanks around the password and the non-ASCII password are
    // deliberate: the client must send what it was given, without trimming or changing it.
    const std::vector<Case> cases = {
        {service::authCodePath, "POST", json::Json{{"email", " A@b.c"}, {"purpose", "register"}},
         std::nullopt, [&] { test::waitFor(api.sendCode(" A@b.c", "register")); }},
        {service::authRegisterPath, "POST",
         json::Json{{"email", "a@b.c"}, {"code", "123456"}, {"password", " pw "}}, std::nullopt,
         [&] { test::waitFor(api.registerAccount("a@b.c", "123456", " pw ")); }},
        {service::authLoginPath, "POST", json::Json{{"email", "a@b.c"}, {"password", "密码"}}, std::nullopt,
         [&] { test::waitFor(api.login("a@b.c", "密码")); }},
        {service::authResetPath, "POST", json::Json{{"email", "a@b.c"}, {"code", "9"}, {"password", "new"}},
         std::nullopt, [&] { test::waitFor(api.reset("a@b.c", "9", "new")); }},
        {service::authMePath, "GET", std::nullopt, "Bearer tok-1", [&] { test::waitFor(api.me("tok-1")); }},
        {service::authSubscriptionPath, "GET", std::nullopt, "Bearer tok-1",
         [&] { test::waitFor(api.subscription("tok-1")); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.path));
        item.call();
        const std::vector<RecordedRequest> received = fake.requests(item.path);
        // Exactly one, so an operation that sends its request twice is caught. It is an ASSERT
        // because front() needs an element.
        ASSERT_EQ(received.size(), 1u);
        const RecordedRequest& request = received.front();
        EXPECT_EQ(request.method, item.method);
        // The whole target is compared, so an added query string would fail.
        EXPECT_EQ(request.target, std::string(item.path));
        EXPECT_EQ(request.header("Authorization"), item.authorization);
        if (item.body) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            // Both sides are compared as parsed JSON, so the spacing of the text doesn't matter.
            EXPECT_EQ(json::parse(request.body), *item.body);
        } else {
            EXPECT_EQ(request.header("Content-Type"), std::nullopt);
            EXPECT_EQ(request.body, "");
        }
    }
}

TEST_F(AppAccountTest, DecodesSessionsAccountsAndSubscriptions) {
    fake.signInSucceeds("tok-2");
    const AppAccountAPI::Session session = test::waitFor(api.login("a@b.c", "pw"));
    // The account the fake service gives by default. Login and me must decode it alike, although
    // login's answer also carries the token.
    const AppAccount expected{7, "user@example.com", "email", AppAccount::Plan{"Pro", 1767225600000.0, true}};
    EXPECT_EQ(session, (AppAccountAPI::Session{"tok-2", expected}));
    EXPECT_EQ(test::waitFor(api.me("tok-2")), expected);

    // Unknown keys are ignored; an absent e-mail or a null plan reads as none.
    fake.answerJson(service::authMePath, 200,
                    R"({"account":{"id":-3,"provider":"apple","plan":null,"extra":[1]},"more":true})");
    EXPECT_EQ(test::waitFor(api.me("tok-2")), (AppAccount{-3, std::nullopt, "apple", std::nullopt}));

    // A null subscription and a missing key both mean that the account has none; neither is a
    // decoding error.
    for (const char* none : {R"({"subscription":null})", "{}"}) {
        fake.answerJson(service::authSubscriptionPath, 200, none);
        EXPECT_EQ(test::waitFor(api.subscription("tok-2")), std::nullopt) << none;
    }
    fake.answerJson(service::authSubscriptionPath, 200,
                    FakeManagedService::subscriptionJson("https://s.example/x", "Mine"));
    EXPECT_EQ(test::waitFor(api.subscription("tok-2")), (AccountSubscription{"https://s.example/x", "Mine"}));
}

TEST_F(AppAccountTest, AnswersThatAreNotTheRecordAreDecodingErrors) {
    // Types are strict and nothing is converted: an id of 7.5 isn't cut to 7, "7" isn't read as a
    // number, and an active of 1 isn't taken as true. A plan may be absent, but one that is
    // present needs all its fields. A repeated "account" key is refused rather than settled by
    // either copy.
    const std::pair<std::string_view, const char*> cases[] = {
        {service::authSubscriptionPath, R"({"subscription":{"url":"https://s.example/x"}})"},
        {service::authSubscriptionPath, R"({"subscription":"https://s.example/x"})"},
        {service::authMePath, R"({"account":{"id":"7","provider":"email"}})"},
        {service::authMePath, R"({"account":{"id":7.5,"provider":"email"}})"},
        {service::authMePath, R"({"account":{"id":7,"provider":null}})"},
        {service::authMePath, R"({"account":{"id":7,"provider":"e","plan":{"name":"P","expiresAt":1}}})"},
        {service::authMePath,
         R"({"account":{"id":7,"provider":"e","plan":{"name":"P","expiresAt":1,"active":1}}})"},
        {service::authMePath, R"({"account":{"id":7,"provider":"e"},"account":{"id":8,"provider":"e"}})"},
        {service::authMePath, R"([{"account":{"id":7,"provider":"e"}}])"},
        {service::authMePath, "<html>ok</html>"},
        {service::authLoginPath, R"({"account":{"id":7,"provider":"e"}})"},
        {service::authLoginPath, ""},
    };
    for (const auto& [path, body] : cases) {
        SCOPED_TRACE(body);
        // Status 200 keeps these answers off the refusal path, so the error must come from
        // decoding.
        fake.answerJson(path, 200, body);
        if (path == service::authMePath) {
            EXPECT_THROW(test::waitFor(api.me("t")), json::JsonError);
        } else if (path == service::authSubscriptionPath) {
            EXPECT_THROW(test::waitFor(api.subscription("t")), json::JsonError);
        } else {
            EXPECT_THROW(test::waitFor(api.login("a@b.c", "p")), json::JsonError);
        }
    }
}

TEST_F(AppAccountTest, AnEmptySuccessSatisfiesSendCodeButNotLogin) {
    // A 204 carries no body. sendCode has no record to return and is content with the status,
    // while login needs a token and an account.
    fake.answer(service::authCodePath, respond::with(204));
    fake.answer(service::authLoginPath, respond::with(204));
    EXPECT_NO_THROW(test::waitFor(api.sendCode("a@b.c", "reset")));
    EXPECT_THROW(test::waitFor(api.login("a@b.c", "p")), json::JsonError);
}

TEST_F(AppAccountTest, RefusalsCarryTheServiceCodeAndItsMessage) {
    // Codes are matched exactly: "Unauthorized" with a capital gets the general message that
    // unknown codes get. The last code contains format marks and must come through as plain text.
    const std::pair<const char*, const char*> cases[] = {
        {"invalid_email", "请输入有效的邮箱地址。"},
        {"invalid_code", "验证码不正确或已过期。"},
        {"weak_password", "密码需要 8 到 128 个字符。"},
        {"email_taken", "这个邮箱已注册，请直接登录。"},
        {"invalid_credentials", "邮箱或密码不正确。"},
        {"account_disabled", "这个账户已停用，请联系支持。"},
        {"rate_limited", "操作太频繁，请稍后再试。"},
        {"mail_unavailable", "邮件服务暂不可用，请稍后再试。"},
        {"invalid_token", "Apple 登录验证失败，请重试。"},
        {"unauthorized", "登录已失效，请重新登录。"},
        {"Unauthorized", "操作未完成，请稍后再试。"},
        {"unknown", "操作未完成，请稍后再试。"},
        {"%@ and %lld", "操作未完成，请稍后再试。"},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(code);
        // The status is 400 for every row, so the differing messages can only come from the code
        // in the body.
        fake.answerFailure(service::authLoginPath, 400, code);
        const AppAccountError error = accountErrorOf([&] { test::waitFor(api.login("a@b.c", "p")); });
        // The error keeps the code as received, even one the client doesn't know; only the message
        // falls back.
        EXPECT_EQ(error, AppAccountError::server(code));
        EXPECT_EQ(error.message(), message);
    }
    fake.answerFailure(service::authMePath, 401, "unauthorized");
    const AppAccountError unauthorized = accountErrorOf([&] { test::waitFor(api.me("t")); });
    EXPECT_TRUE(unauthorized.isUnauthorized());
    EXPECT_EQ(unauthorized.message(), "登录已失效，请重新登录。");
}

TEST_F(AppAccountTest, RefusalsWithoutAFailureRecordAreUnknown) {
    // Covers a body that isn't JSON, no body, an "error" that isn't a string, a missing "error", a
    // 304, which is no redirect to follow, and JSON without its closing brace. In the last one the
    // code is readable by eye, but a record that doesn't parse gives no code.
    const std::vector<test::Handler> answers = {
        respond::with(500, "<html><body>Internal error</body></html>", {{"Content-Type", "text/html"}}),
        respond::with(400),
        respond::with(403, R"({"error":42})"),
        respond::with(403, R"({"message":"no"})"),
        respond::with(304),
        respond::with(418, R"({"error":"rate_limited")"),
    };
    for (std::size_t index = 0; index < answers.size(); ++index) {
        SCOPED_TRACE(index);
        fake.answer(service::authCodePath, answers[index]);
        // A JsonError would escape accountErrorOf, so this also shows that a broken refusal isn't
        // reported as a decoding error.
        EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.sendCode("a@b.c", "register")); }),
                  AppAccountError::server("unknown"));
    }
}

TEST_F(AppAccountTest, AnswersAreBoundedBeforeParsing) {
    const std::string account = FakeManagedService::sampleAccountJson();
    // The padding alone fills the bound, so with the rest of the JSON around it this answer is
    // certain to exceed it. It is well-formed, so only its size can be the reason for a failure.
    const std::string padded =
        "{\"account\":" + account + ",\"pad\":\"" + std::string(AppAccountAPI::maxAnswerBytes, 'x') + "\"}";
    // Just within the bound still decodes.
    const std::string fitting = "{\"account\":" + account + ",\"pad\":\"" +
                                std::string(AppAccountAPI::maxAnswerBytes - account.size() - 21, 'x') + "\"}";
    // The 21 taken off the padding is the text around the two values: 11 characters for
    // {"account":, 8 for ,"pad":" and 2 for the closing "}. The answer is therefore exactly as
    // long as the bound allows, which makes the limit inclusive.
    ASSERT_EQ(fitting.size(), static_cast<std::size_t>(AppAccountAPI::maxAnswerBytes));
    fake.answerJson(service::authMePath, 200, fitting);
    EXPECT_EQ(test::waitFor(api.me("t")).id, 7);

    fake.answerJson(service::authMePath, 200, padded);
    EXPECT_THROW(test::waitFor(api.me("t")), json::JsonError);
    // A chunked answer declares no length up front, so here the bound must be applied to the bytes
    // as they arrive.
    fake.answer(service::authMePath, respond::chunked(padded));
    EXPECT_THROW(test::waitFor(api.me("t")), json::JsonError);
    // A declared length past the bound is refused before the body: none of it needs to come.
    fake.answer(service::authMePath, respond::stall(AppAccountAPI::maxAnswerBytes + 1, 5s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(test::waitFor(api.me("t")), json::JsonError);
    // 3 s is well under the 5 s stall, so a client that waited for the body would fail this check.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // A refusal too long to read is an unknown refusal.
    fake.answerJson(
        service::authLoginPath, 400,
        "{\"error\":\"rate_limited\",\"pad\":\"" + std::string(AppAccountAPI::maxAnswerBytes, 'x') + "\"}");
    // The code stands at the very start of the text, yet it isn't used: past the bound nothing of
    // a refusal is read as a record. An overlong success is a JsonError instead, as above.
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.login("a@b.c", "p")); }),
              AppAccountError::server("unknown"));
    // sendCode reads no body at all, however long.
    fake.answer(service::authCodePath, respond::chunked(padded));
    EXPECT_NO_THROW(test::waitFor(api.sendCode("a@b.c", "register")));
}

TEST_F(AppAccountTest, RedirectsWithinTheServiceAreFollowedWithTheirCredential) {
    fake.answerJson("/moved/me", 200, "{\"account\":" + FakeManagedService::sampleAccountJson() + "}");
    // This redirect gives an absolute address and the login one below only a path; both stay on
    // the same origin.
    fake.answer(service::authMePath, respond::redirect(fake.url("/moved/me"), 307));
    EXPECT_EQ(test::waitFor(api.me("tok")).id, 7);
    const std::vector<RecordedRequest> moved = fake.requests("/moved/me");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.front().header("Authorization"), "Bearer tok");

    // 307 keeps the method and body; 302 after a POST turns into a GET without body.
    fake.answerJson("/moved/login", 200,
                    FakeManagedService::sessionJson("t", FakeManagedService::sampleAccountJson()));
    for (const int status : {307, 302}) {
        SCOPED_TRACE(status);
        fake.answer(service::authLoginPath, respond::redirect("/moved/login", status));
        test::waitFor(api.login("a@b.c", "pw"));
        // Both statuses lead to the same path, so the second round finds two recorded requests and
        // needs the latest.
        const RecordedRequest hop = fake.requests("/moved/login").back();
        EXPECT_EQ(hop.method, status == 307 ? "POST" : "GET");
        // After the 302 neither the e-mail nor the password is sent again.
        EXPECT_EQ(hop.body, status == 307 ? R"({"email":"a@b.c","password":"pw"})" : "");
    }
}

TEST_F(AppAccountTest, CredentialsNeverFollowARedirectOffTheService) {
    // Port 1, or 2 if the server itself happens to listen on 1, so the target's port always
    // differs.
    const std::string otherPort =
        "https://127.0.0.1:" + std::to_string(fake.server().port() == 1 ? 2 : 1) + "/x";
    const std::string elsewhere[] = {
        fake.localhostUrl("/stolen"),                                                     // another host name
        "http://127.0.0.1:" + std::to_string(fake.server().port()) + "/stolen",           // plain http
        "https://user:pw@127.0.0.1:" + std::to_string(fake.server().port()) + "/stolen",  // user information
        otherPort,                                                                        // another port
    };
    for (const std::string& target : elsewhere) {
        SCOPED_TRACE(target);
        // 307 is the status that would repeat the POST with its password, so following it would
        // hand over the credentials.
        fake.answer(service::authLoginPath, respond::redirect(target, 307));
        EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.login("a@b.c", "secret-pw")); }),
                  AppAccountError::server("unknown"));
        // The host name variant leads back to this same server, so a followed redirect would be
        // recorded here. For the other port nothing could be, and there the error tells the cases
        // apart: a failed connection would be offline, not "unknown".
        EXPECT_TRUE(fake.requests("/stolen").empty());
    }
    // Five hops within the service are followed; the sixth is not.
    for (int hop = 1; hop <= 6; ++hop) {
        fake.answer("/hop" + std::to_string(hop), respond::redirect("/hop" + std::to_string(hop + 1), 302));
    }
    // Replaces the redirect the loop has just set, so the chain now ends at /hop6 with a good
    // account.
    fake.answerJson("/hop6", 200, "{\"account\":" + FakeManagedService::sampleAccountJson() + "}");
    fake.answerJson("/hop7", 200, "{\"account\":" + FakeManagedService::sampleAccountJson() + "}");
    // From here /hop1 is the first hop and /hop5 the fifth, which makes /hop6 the sixth: it must
    // not even be requested, although it would answer well.
    fake.answer(service::authMePath, respond::redirect("/hop1", 302));
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.me("t")); }), AppAccountError::server("unknown"));
    EXPECT_EQ(fake.requests("/hop6").size(), 0u);
    // One step shorter: /hop2 is the first hop and /hop6 the fifth, so the same chain now
    // succeeds.
    fake.answer(service::authMePath, respond::redirect("/hop2", 302));
    EXPECT_EQ(test::waitFor(api.me("t")).id, 7);
}

TEST_F(AppAccountTest, NoUsableAnswerIsOffline) {
    // A slow answer past the request's time-out.
    AppAccountAPI impatient(AppAccountAPI::Limits{300ms, 2s});
    fake.answer(service::authMePath, respond::stall(40, 3s));
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(impatient.me("t")); }), AppAccountError::offline());
    // A body cut short.
    fake.answer(service::authMePath, respond::wrongLength(400, "{\"account\":"));
    // Offline and not a JsonError: a body that never completes counts as no answer, so it isn't
    // judged as JSON.
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.me("t")); }), AppAccountError::offline());
    // A drip-fed answer ends at the whole-exchange limit.
    fake.answer(service::authMePath, respond::slow(std::string(200, ' '), 10, 150ms));
    // The 150 ms pauses stay below the 1 s time-out, so bytes keep coming in time and only the 500
    // ms limit can end this exchange.
    AppAccountAPI bounded(AppAccountAPI::Limits{1s, 500ms});
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(bounded.me("t")); }), AppAccountError::offline());
    // An untrusted certificate.
    service::originOverride->tls = QSslConfiguration::defaultConfiguration();
    // Good answers are in place, so a client that accepted the certificate would succeed and be
    // noticed.
    fake.signInSucceeds("t");
    const AppAccountError untrusted = accountErrorOf([&] { test::waitFor(api.me("t")); });
    EXPECT_EQ(untrusted, AppAccountError::offline());
    EXPECT_EQ(untrusted.message(), "无法连接服务器，请检查网络后重试。");
}

TEST(AppAccountOffline, NoServiceOrNoServerIsOffline) {
    // The override is global, so its value is kept here and put back at the end for the tests that
    // run later.
    const auto previous = service::originOverride;
    AppAccountAPI api;
    service::originOverride = service::Override{"", std::nullopt};
    // Without a base address login must still end in the ordinary offline error, not in one of its
    // own.
    EXPECT_EQ(AppAccountAPI::base(), std::nullopt);
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.login("a@b.c", "p")); }), AppAccountError::offline());
    service::Override stopped;
    {
        // Lives only inside this block: its origin and TLS settings are taken while it runs, and
        // once it is gone the address has no server behind it.
        FakeManagedService closed;
        stopped = service::Override{closed.origin(), closed.tls()};
    }
    // Set only after the block, because creating a fake service changes the override itself.
    service::originOverride = stopped;
    EXPECT_EQ(accountErrorOf([&] { test::waitFor(api.login("a@b.c", "p")); }), AppAccountError::offline());
    service::originOverride = previous;
}

TEST(AppAccountBase, IsTheOriginWithTheSignInPath) {
    FakeManagedService fake;
    // Creating the fake is enough to direct the client to it; nothing else here sets an address.
    // The comparison is exact and includes the final slash.
    EXPECT_EQ(AppAccountAPI::base(), fake.origin() + "/client/auth/");
}

}  // namespace
}  // namespace tavorin
