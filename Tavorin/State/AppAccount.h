#pragma once
// The managed service's sign-in client: e-mailed codes, registration, log-in, password reset,
// the signed-in account and the subscription assigned to it, with the records these answers
// carry and the error the sign-in screens show.
#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async.h"
#include "clientcore/Errors.h"

namespace tavorin {

class AccountStore;

struct AppAccount {
    struct Plan {
        std::string name;
        double expiresAt = 0;  // milliseconds since 1970-01-01 00:00 UTC
        bool active = false;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    std::int64_t id = 0;
    std::optional<std::string> email;
    std::string provider;
    std::optional<Plan> plan;

    friend bool operator==(const AppAccount&, const AppAccount&) = default;
};

struct AccountSubscription {
    std::string url;  // a secret: never logged or shown
    std::string name;
    friend bool operator==(const AccountSubscription&, const AccountSubscription&) = default;
};

class AppAccountError : public clientcore::Error {
   public:
    enum class Case { server, offline };

    // The service refused the request; `code` is its failure text, or "unknown".
    static AppAccountError server(std::string code);
    // No usable HTTP answer arrived.
    static AppAccountError offline();

    Case errorCase() const noexcept { return case_; }
    // The server's code; empty for `offline`.
    const std::string& code() const noexcept { return code_; }
    bool isUnauthorized() const noexcept { return case_ == Case::server && code_ == "unauthorized"; }
    // The message key (the Chinese text) of a case and code; codes compare case-sensitively.
    static std::string_view messageKey(Case errorCase, std::string_view code);

    friend bool operator==(const AppAccountError& a, const AppAccountError& b) {
        return a.case_ == b.case_ && a.code_ == b.code_;
    }

   private:
    AppAccountError(Case errorCase, std::string code);

    Case case_;
    std::string code_;
};

// Stateless: each call runs one exchange on a connection of its own, so one value serves
// every caller. A status 2xx answer that does not match its record throws
// clientcore::json::JsonError (the decoder's error), not AppAccountError.
class AppAccountAPI {
   public:
    struct Session {
        std::string token;
        AppAccount account;
        friend bool operator==(const Session&, const Session&) = default;
    };

    using Body = std::map<std::string, std::string>;

    // Answers are read up to this many bytes; a longer one is refused unread.
    static constexpr std::int64_t maxAnswerBytes = 131'072;
    // Hops followed within the service's origin; a redirect elsewhere is never followed.
    static constexpr int maxRedirects = 5;

    struct Limits {
        std::chrono::milliseconds idle{20'000};   // the request's time-out: no progress this long
        std::chrono::milliseconds whole{60'000};  // the whole exchange, redirects included
    };

    AppAccountAPI() = default;
    explicit AppAccountAPI(Limits limits) : limits_(limits) {}

    // The service base address with "/client/auth/"; nothing when the build has no service.
    static std::optional<std::string> base();

    QCoro::Task<void> sendCode(std::string email, std::string purpose) const;
    // The service's "register" ("register" is reserved in C++).
    QCoro::Task<Session> registerAccount(std::string email, std::string code, std::string password) const;
    QCoro::Task<Session> login(std::string email, std::string password) const;
    QCoro::Task<Session> reset(std::string email, std::string code, std::string password) const;
    QCoro::Task<AppAccount> me(std::string token) const;
    QCoro::Task<std::optional<AccountSubscription>> subscription(std::string token) const;

    // The records' decoders, key by key; each throws clientcore::json::JsonError.
    static Session decodeSession(std::string_view text);
    static AppAccount decodeWrappedAccount(std::string_view text);
    static std::optional<AccountSubscription> decodeWrappedSubscription(std::string_view text);
    // The failure body's "error" text, or "unknown" when the body is not that record.
    static std::string failureCode(std::string_view text);

   private:
    friend class AccountStore;

    // Whether the answer body of a status 2xx answer is read and returned.
    enum class Answer { read, ignored };

    // Runs `method` on base + `path` with the optional JSON body and bearer token. Status 2xx
    // gives the body (empty when ignored); any other status throws AppAccountError::server.
    QCoro::Task<QByteArray> send(std::string path, QByteArray method, std::optional<Body> body,
                                 std::optional<std::string> token, Answer answer = Answer::read) const;

    Limits limits_;
};

}  // namespace tavorin
