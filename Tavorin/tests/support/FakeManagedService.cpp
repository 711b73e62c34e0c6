/*
 * Scripts a local TLS server with JSON answers and makes it the managed service's origin while the
 * object lives. The helpers build on one another: answerFailure and signInSucceeds go through
 * answerJson, and that through answer, which sets a route on the server. The override is static
 * state, so nested instances must be destroyed in reverse order to restore it properly.
 */
#include "support/FakeManagedService.h"

#include <utility>

#include "clientcore/support/Json.h"

namespace tavorin::test {

namespace json = clientcore::json;

// The order of the members matters: the server is built from the authority, and the override in
// force is saved before the body replaces it.
FakeManagedService::FakeManagedService() : server_(authority_), previous_(ManagedService::originOverride) {
    ManagedService::originOverride = ManagedService::Override{origin(), authority_.clientConfiguration()};
}

// The body runs before the members are destroyed, so the old origin is back before the server goes
// away.
FakeManagedService::~FakeManagedService() { ManagedService::originOverride = std::move(previous_); }

void FakeManagedService::answer(std::string_view path, Handler handler) {
    server_.route(std::string(path), std::move(handler));
}

void FakeManagedService::answerJson(std::string_view path, int status, std::string body) {
    answer(path, respond::with(status, std::move(body), {{"Content-Type", "application/json"}}));
}

void FakeManagedService::answerFailure(std::string_view path, int status, std::string_view code) {
    answerJson(path, status, json::dump(json::Json{{"error", std::string(code)}}));
}

void FakeManagedService::signInSucceeds(std::string_view token, std::string accountJson) {
    // Register, login and reset share this one body, so each leads to the same token and account.
    const std::string session = sessionJson(token, accountJson);
    for (const std::string_view path :
         {ManagedService::authRegisterPath, ManagedService::authLoginPath, ManagedService::authResetPath}) {
        answerJson(path, 200, session);
    }
    answerJson(ManagedService::authMePath, 200, "{\"account\":" + accountJson + "}");
    answerJson(ManagedService::authSubscriptionPath, 200, "{\"subscription\":null}");
    for (const std::string_view path :
         {ManagedService::authCodePath, ManagedService::authLogoutPath, ManagedService::authAccountPath}) {
        answer(path, respond::with(204));
    }
}

std::string FakeManagedService::sampleAccountJson() {
    return R"({"id":7,"email":"user@example.com","provider":"email",)"
           R"("plan":{"name":"Pro","expiresAt":1767225600000,"active":true}})";
}

// The token is dumped as a JSON string, so quotes or backslashes in it are escaped. The account is
// inserted as it stands and must already be valid JSON: token "t" and account {} give
// {"token":"t","account":{}}.
std::string FakeManagedService::sessionJson(std::string_view token, std::string_view accountJson) {
    return "{\"token\":" + json::dump(json::Json(std::string(token))) +
           ",\"account\":" + std::string(accountJson) + "}";
}

std::string FakeManagedService::subscriptionJson(std::string_view url, std::string_view name) {
    return json::dump(json::Json{{"subscription", {{"url", std::string(url)}, {"name", std::string(name)}}}});
}

json::Json shadowsocksTemplateJson(std::int64_t id, std::string name) {
    return {{"id", id},
            {"version", 1},
            {"name", std::move(name)},
            {"kind", "shadowsocks"},
            {"host", "203.0.113.9"},
            {"port", 8388},
            {"auth", false},
            {"method", "aes-256-gcm"},
            {"serverName", ""},
            {"options", nullptr},
            {"authGroup", ""},
            {"serverPin", ""},
            {"testURL", ""}};
}

// An empty vector still gives a list, {"items":[]}.
std::string templateListJson(std::vector<json::Json> items) {
    return json::dump(json::Json{{"items", std::move(items)}});
}

std::vector<RecordedRequest> FakeManagedService::requests(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : server_.requests()) {
        // The path must match in full, not just by prefix; one that was never requested gives an
        // empty vector.
        if (request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

std::string FakeManagedService::origin() const {
    return "https://127.0.0.1:" + std::to_string(server_.port());
}

}  // namespace tavorin::test
