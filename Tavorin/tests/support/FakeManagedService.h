#pragma once
// A stand-in for the managed service: the local TLS test server answering the service's
// endpoints (the paths of State/ManagedService.h) with scripted answers. While it lives it is
// the origin in force, with its CA trusted, so clients under test talk to it unchanged.
// Unscripted endpoints answer 404.
#include <QSslConfiguration>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "State/ManagedService.h"
#include "clientcore/support/Json.h"
#include "support/TlsTestServer.h"

namespace tavorin::test {

class FakeManagedService {
   public:
    // Starts the server and installs it as ManagedService::originOverride; the override in
    // force before is put back on destruction.
    FakeManagedService();
    ~FakeManagedService();
    FakeManagedService(const FakeManagedService&) = delete;
    FakeManagedService& operator=(const FakeManagedService&) = delete;

    // Scripts one endpoint (a path such as ManagedService::authLoginPath, or any other path,
    // e.g. a redirect target); a later call replaces the answer.
    void answer(std::string_view path, Handler handler);
    // `status` with `body` and "Content-Type: application/json".
    void answerJson(std::string_view path, int status, std::string body);
    // `status` with the refusal body {"error": code}.
    void answerFailure(std::string_view path, int status, std::string_view code);

    // The sign-in endpoints all succeed: register, login and reset answer {"token",
    // "account"}; "me" answers {"account"}; "subscription" answers {"subscription": null};
    // code, logout and account answer 204.
    void signInSucceeds(std::string_view token, std::string accountJson = sampleAccountJson());

    // {"id": 7, "email": "user@example.com", "provider": "email",
    //  "plan": {"name": "Pro", "expiresAt": 1767225600000, "active": true}}
    static std::string sampleAccountJson();
    // {"token": token, "account": <accountJson>}
    static std::string sessionJson(std::string_view token, std::string_view accountJson);
    // {"subscription": {"url": url, "name": name}}
    static std::string subscriptionJson(std::string_view url, std::string_view name);

    // Requests received for `path` (query ignored), in order of arrival.
    std::vector<RecordedRequest> requests(std::string_view path) const;
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    // "https://127.0.0.1:<port>", the origin in force while this lives.
    std::string origin() const;
    // The origin followed by `path`, and the same through the host name "localhost".
    std::string url(std::string_view path) const { return server_.url(path); }
    std::string localhostUrl(std::string_view path) const { return server_.localhostUrl(path); }
    // Client TLS settings trusting the server's CA only.
    QSslConfiguration tls() const { return authority_.clientConfiguration(); }
    TransferSettings transferSettings(std::chrono::milliseconds idle = std::chrono::seconds(20),
                                      std::chrono::milliseconds whole = std::chrono::seconds(30)) const {
        return authority_.transferSettings(idle, whole);
    }

    TlsTestServer& server() { return server_; }
    const TestCertificateAuthority& authority() const { return authority_; }

   private:
    TestCertificateAuthority authority_;
    TlsTestServer server_;
    std::optional<ManagedService::Override> previous_;
};

// A shadowsocks connection template at 203.0.113.9:8388 (aes-256-gcm, no authentication,
// every optional text empty), as the service's template list carries it.
clientcore::json::Json shadowsocksTemplateJson(std::int64_t id, std::string name);
// The template list's body: {"items": items}.
std::string templateListJson(std::vector<clientcore::json::Json> items);

}  // namespace tavorin::test
