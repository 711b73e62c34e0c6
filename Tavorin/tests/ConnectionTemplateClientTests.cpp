/*
 * Runs the template client against a fake service over real requests and checks what it sends,
 * what it returns and which error case each bad answer becomes. A test sets the service's answer
 * for the template path, then loads and waits for the result or the exception. The size limit is
 * tested from both sides, with declared and streamed bodies. Two tests let the service stall, to
 * show that a time limit and a cancellation each end the load early.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "State/ConnectionTemplateClient.h"
#include "State/ManagedService.h"
#include "clientcore/support/Json.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
namespace json = clientcore::json;
namespace respond = test::respond;
using test::shadowsocksTemplateJson;
using test::templateListJson;
using Case = EnterpriseTemplateError::Case;
using Clock = std::chrono::steady_clock;

const std::string token(64, 'c');

// Fills up with spaces to an exact size. JSON allows whitespace after the value, so a padded list
// stays valid and only its length can get it refused. The text must not be longer than `size`, or
// resize() would cut it.
std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

// Gives each test a fresh service and a client that uses the shared token.
class TemplateLoad : public ::testing::Test {
   protected:
    test::FakeManagedService service;
    EnterpriseTemplateAPI api{token};

    // The error case the load ends with, or nothing when it succeeds.
    std::optional<Case> loadFailure(const EnterpriseTemplateAPI& client) {
        // Catches only the client's own error type. Anything else, such as a CancellationError,
        // leaves the helper and fails the test.
        try {
            test::waitFor(client.load());
        } catch (const EnterpriseTemplateError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    }
};

TEST_F(TemplateLoad, ReturnsTheListInTheServicesOrder) {
    // The ids run 9 then 3, so a client that sorted its result would fail the checks below.
    service.answerJson(
        ManagedService::connectionTemplatesPath, 200,
        templateListJson({shadowsocksTemplateJson(9, "香港"), shadowsocksTemplateJson(3, "东京")}));
    const auto templates = test::waitFor(api.load());
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0].id, 9);
    EXPECT_EQ(templates[1].name, "东京");

    // GET with the borrowed account request's headers; the account address is never contacted.
    const auto received = service.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, ManagedService::connectionTemplatesPath);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(received[0].header("Accept"), "application/json");
    EXPECT_EQ(received[0].header("Cookie"), std::nullopt);
    EXPECT_TRUE(received[0].body.empty());

    service.answerJson(ManagedService::connectionTemplatesPath, 200, R"({"items":[]})");
    EXPECT_TRUE(test::waitFor(api.load()).empty());
}

TEST_F(TemplateLoad, MapsEveryRefusal) {
    const std::string valid = templateListJson({shadowsocksTemplateJson(1, "A")});
    // Starts from a template that is accepted and adds one key, so the refusal can come from that
    // key alone.
    json::Json unknownKey = shadowsocksTemplateJson(1, "A");
    unknownKey["extra"] = true;
    struct Answer {
        std::string name;
        test::Handler handler;
        std::optional<Case> expected;
    };
    // The 404 and the redirect target carry a valid list, so a client that ignored the status or
    // followed the redirect would succeed and fail its row. The limit is 131,072 bytes: a streamed
    // body of exactly that size loads, and one byte more is too large whether its length is
    // declared or found while reading.
    const std::vector<Answer> answers = {
        {"401", respond::with(401), Case::unauthorized},
        {"403 ends the credential here too", respond::with(403, R"({"error":"forbidden"})"),
         Case::unauthorized},
        {"404", respond::with(404, valid), Case::invalidResponse},
        {"redirect", respond::redirect("/elsewhere", 307), Case::invalidResponse},
        {"not JSON", respond::with(200, "items"), Case::invalidResponse},
        {"unknown template key", respond::with(200, templateListJson({unknownKey})), Case::invalidResponse},
        {"duplicate ids",
         respond::with(200,
                       templateListJson({shadowsocksTemplateJson(1, "A"), shadowsocksTemplateJson(1, "B")})),
         Case::invalidResponse},
        {"declared past the bound", respond::with(200, padded(valid, 131'073)), Case::tooLarge},
        {"streamed past the bound", respond::chunked(padded(valid, 131'073), 4'096), Case::tooLarge},
        {"streamed at the bound", respond::chunked(padded(valid, 131'072), 4'096), std::nullopt},
        {"broken stream", respond::wrongLength(5'000, valid), Case::network},
    };
    service.answer("/elsewhere", respond::with(200, valid));
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        service.answer(ManagedService::connectionTemplatesPath, answer.handler);
        EXPECT_EQ(loadFailure(api), answer.expected);
    }
    // The redirect target was never asked, so the token was not sent on to it.
    EXPECT_TRUE(service.requests("/elsewhere").empty());
    EXPECT_TRUE(service.requests(ManagedService::accountPath).empty());
}

TEST_F(TemplateLoad, ASilentServiceIsANetworkFailure) {
    service.answer(ManagedService::connectionTemplatesPath, respond::stall(1'000, 5s));
    const auto started = Clock::now();
    // The client is given 200 ms and 2 s here, both below the 5 s stall. Ending in under 4 s
    // therefore shows that a limit of its own stopped the load, not the service.
    EXPECT_EQ(loadFailure(EnterpriseTemplateAPI(token, {200ms, 2s})), Case::network);
    EXPECT_LT(Clock::now() - started, 4s);  // the stall lasts 5 s
}

TEST_F(TemplateLoad, CancellingEndsTheTransferAtOnce) {
    service.answer(ManagedService::connectionTemplatesPath, respond::stall(1'000, 10s));
    CancellationToken cancel;
    // The lambda holds a copy of the token, and cancelling that copy has to end the load that was
    // given the original. The timer fires only if waitFor keeps the event loop running.
    QTimer::singleShot(200ms, [cancel] { cancel.cancel(); });
    const auto started = Clock::now();
    EXPECT_THROW(test::waitFor(api.load(cancel)), CancellationError);
    EXPECT_LT(Clock::now() - started, 3s);  // far below the answer's own 10 s
}

// Pins the exact wording for each case, since these texts are what the user reads.
TEST(TemplateMessages, EachCaseHasItsText) {
    EXPECT_EQ(EnterpriseTemplateError(Case::unsupported).message(),
              "请先添加有效的 Pellux 个人订阅，再读取配置模板。");
    EXPECT_EQ(EnterpriseTemplateError(Case::unauthorized).message(),
              "订阅已失效或暂不可用，请确认账户状态。");
    EXPECT_EQ(EnterpriseTemplateError(Case::invalidResponse).message(),
              "配置模板服务暂不可用或数据无效，请稍后刷新。");
    EXPECT_EQ(EnterpriseTemplateError(Case::tooLarge).message(), "配置模板数据过大，已停止读取。");
    EXPECT_EQ(EnterpriseTemplateError(Case::network).message(), "无法读取配置模板，请检查网络后刷新。");
}

}  // namespace
}  // namespace tavorin
