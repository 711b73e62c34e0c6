#pragma once
// The personal account behind a managed subscription address: its plan, usage and consent to
// domain logging, read and changed with the 64-hex-digit token the address carries. The
// authenticated request and the bounded exchange are shared with the template client.
#include <QByteArray>
#include <QNetworkRequest>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async.h"
#include "clientcore/Errors.h"

namespace tavorin {

struct UsageAccount {
    struct Policy {
        bool managed = false;
        bool domainLoggingEnabled = false;
        bool domainConsent = false;
        friend bool operator==(const Policy&, const Policy&) = default;
    };

    struct Period {
        double start = 0;  // milliseconds since 1970-01-01 00:00 UTC
        double end = 0;
        std::int64_t uploadBytes = 0;
        std::int64_t downloadBytes = 0;
        std::int64_t totalBytes = 0;
        std::optional<std::int64_t> limitBytes;  // none: unmetered
        friend bool operator==(const Period&, const Period&) = default;
    };

    struct Periods {
        Period hour;
        Period day;
        Period month;
        friend bool operator==(const Periods&, const Periods&) = default;
    };

    struct Realtime {
        double uploadBps = 0;
        double downloadBps = 0;
        std::int64_t connections = 0;
        std::optional<double> updatedAt;  // milliseconds since 1970
        bool stale = false;
        friend bool operator==(const Realtime&, const Realtime&) = default;
    };

    std::string userName;
    std::string planName;
    std::string state;     // "active", "paused", "expired", "disabled", "not_started", or other
    double expiresAt = 0;  // milliseconds since 1970
    Policy policy;
    Periods usage;
    Realtime realtime;
    bool gatewayConfigured = false;

    friend bool operator==(const UsageAccount&, const UsageAccount&) = default;
};

class AccountError : public clientcore::Error {
   public:
    enum class Case { unsupported, unauthorized, invalidResponse, tooLarge, network };

    explicit AccountError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const AccountError& a, const AccountError& b) { return a.case_ == b.case_; }

   private:
    Case case_;
};

// A request to a personal-account endpoint, ready for HttpsTransfer::send.
struct AccountRequest {
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
};

// The time limits of a personal-account exchange (tests shorten them).
struct AccountTransferLimits {
    std::chrono::milliseconds idle{15'000};   // no progress this long fails
    std::chrono::milliseconds whole{25'000};  // the whole exchange
};

// An immutable value; each load runs on a connection of its own, follows no redirect (a 3xx
// answer is a refusal) and keeps nothing afterwards.
class PersonalAccountAPI {
   public:
    // Answers are read up to this many bytes; one byte more ends the read.
    static constexpr std::int64_t maxAnswerBytes = 131'072;
    static constexpr std::size_t tokenLength = 64;

    using Limits = AccountTransferLimits;

    // `token` is taken as given; token(from:) is where it is checked.
    explicit PersonalAccountAPI(std::string token, Limits limits = {})
        : token_(std::move(token)), limits_(limits) {}

    // The token of a managed subscription address: "https://" + the service's host (its port
    // only when it is the service's) + "/s/" + 64 hexadecimal digits, with no user
    // information, query or fragment. Throws AccountError(unsupported) for anything else.
    static std::string token(std::string_view address);

    // GET "/client/account" without a consent value, POST "/client/consent" with
    // {"domainConsent": consent} otherwise; bearer token and "Accept: application/json".
    // Throws AccountError(unsupported) when the build has no managed service.
    AccountRequest request(std::optional<bool> consent) const;

    // Reads the account (and first sets the consent when given). Throws AccountError, or
    // CancellationError once `cancel` fires: the transfer is aborted at once.
    QCoro::Task<UsageAccount> load(std::optional<bool> consent, CancellationToken cancel = {}) const;

    // Strict reading of an answer body, key by key, with the range checks of every figure.
    static UsageAccount decode(std::string_view bytes);

    // One exchange with a personal-account endpoint: only status 200 is read; `refuse` throws
    // the caller's error for any other status, before the body is touched. A body declared or
    // streamed past maxAnswerBytes throws TransferError(tooLarge); a broken transfer
    // TransferError(failed); a fired `cancel` CancellationError.
    static QCoro::Task<QByteArray> exchange(AccountRequest request, Limits limits, CancellationToken cancel,
                                            std::function<void(int status)> refuse);

   private:
    std::string token_;  // a secret: never in a log line or error text
    Limits limits_;
};

}  // namespace tavorin
