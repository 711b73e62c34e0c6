/*
 * Reads a personal account from the managed service. The token is cut out of the subscription
 * address, a bearer request is built with it, one size-limited exchange runs, and the JSON answer
 * is decoded and then range-checked. load joins the last three steps and sorts their failures into
 * AccountError and CancellationError, while exchange leaves the error for a refused status to its
 * caller. Both token and request depend on ManagedService and fail as unsupported when it yields
 * no origin or endpoint.
 */
#include "State/UsageAccount.h"

#include <QString>
#include <QUrl>
#include <cmath>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/HttpsTransfer.h"
#include "State/ManagedService.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace tavorin {

namespace json = clientcore::json;

namespace {

constexpr std::string_view tokenPathPrefix = "/s/";
// The largest integer a double holds exactly: byte counts past it are not trusted.
constexpr std::int64_t maxExactInteger = 9'007'199'254'740'991;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[noreturn]] void invalid() { throw AccountError(AccountError::Case::invalidResponse); }

UsageAccount::Policy decodePolicy(const json::Json& value) {
    const json::ObjectReader reader(value);
    // Filled by position: the keys must stay in the order of Policy's fields, since two swapped
    // booleans would still compile.
    return {reader.boolean("managed"), reader.boolean("domainLoggingEnabled"),
            reader.boolean("domainConsent")};
}

UsageAccount::Period decodePeriod(const json::Json& value) {
    const json::ObjectReader reader(value);
    // Also positional, with three byte counts of the same type in a row. Only limitBytes is read
    // as optional.
    return {reader.number("start"),        reader.number("end"),
            reader.integer("uploadBytes"), reader.integer("downloadBytes"),
            reader.integer("totalBytes"),  reader.optionalInteger("limitBytes")};
}

UsageAccount::Periods decodePeriods(const json::Json& value) {
    const json::ObjectReader reader(value);
    return {decodePeriod(reader.required("hour")), decodePeriod(reader.required("day")),
            decodePeriod(reader.required("month"))};
}

UsageAccount::Realtime decodeRealtime(const json::Json& value) {
    const json::ObjectReader reader(value);
    return {reader.number("uploadBps"), reader.number("downloadBps"), reader.integer("connections"),
            reader.optionalNumber("updatedAt"), reader.boolean("stale")};
}

// Reads the fields without judging their ranges, which decode does afterwards. A JsonError raised
// in here becomes invalidResponse there.
UsageAccount decodeRecord(std::string_view bytes) {
    const json::Json document = json::parse(bytes);
    const json::ObjectReader reader(document);
    UsageAccount account;
    account.userName = reader.string("userName");
    account.planName = reader.string("planName");
    account.state = reader.string("state");
    account.expiresAt = reader.number("expiresAt");
    account.policy = decodePolicy(reader.required("policy"));
    account.usage = decodePeriods(reader.required("usage"));
    account.realtime = decodeRealtime(reader.required("realtime"));
    account.gatewayConfigured = reader.boolean("gatewayConfigured");
    return account;
}

bool isByteCount(std::int64_t value) { return value >= 0 && value <= maxExactInteger; }

void checkPeriod(const UsageAccount::Period& period) {
    // A period needs a positive length: equal start and end are refused, as are infinities and
    // NaN.
    if (!std::isfinite(period.start) || !std::isfinite(period.end) || !(period.end > period.start)) invalid();
    // An absent limit is checked as 0 and so passes.
    if (!isByteCount(period.uploadBytes) || !isByteCount(period.downloadBytes) ||
        !isByteCount(period.totalBytes) || !isByteCount(period.limitBytes.value_or(0))) {
        invalid();
    }
    // Within the bounds above the sum cannot overflow.
    if (period.uploadBytes + period.downloadBytes != period.totalBytes) invalid();
}

bool isRate(double value) { return std::isfinite(value) && !(value < 0); }

}  // namespace

// The text is localized once, at construction; the case is kept so that callers can tell errors
// apart without reading it.
AccountError::AccountError(Case errorCase)
    : clientcore::Error(localized(messageKey(errorCase))), case_(errorCase) {}

std::string_view AccountError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::unsupported:
            return "该订阅不支持 Pellux 账户查询。";
        case Case::unauthorized:
            return "订阅凭证已失效，请向订阅提供方获取新的完整地址。";
        case Case::invalidResponse:
            return "账户服务暂时不可用或返回了无效数据，请稍后重试。";
        case Case::tooLarge:
            return "账户服务返回的数据过大，已停止读取。";
        case Case::network:
            return "无法连接账户服务，请检查网络后重试。";
    }
    return "账户服务暂时不可用或返回了无效数据，请稍后重试。";
}

std::string PersonalAccountAPI::token(std::string_view address) {
    // One error is prepared for all refusals, so the caller does not learn which part of the
    // address failed.
    const AccountError unsupported(AccountError::Case::unsupported);
    const auto service = ManagedService::origin();
    const auto components = clientcore::url::parse(address);
    if (!service || !components || !components->hasAuthority) throw unsupported;
    // An absent scheme also compares unequal, so it needs no test of its own.
    if (components->scheme != "https") throw unsupported;
    // Only the address side is lower-cased; the service's host must already be in lower case to
    // match.
    if (!components->host || clientcore::unicode::asciiLowercased(components->rawHost) != service->host) {
        throw unsupported;
    }
    // The service itself listens on 443; a test service elsewhere is reached on its own port.
    if (components->port.value_or(443) != service->port) throw unsupported;
    if (components->user || components->password || components->rawQuery || components->rawFragment) {
        throw unsupported;
    }
    const std::string_view path = components->rawPath;
    if (!path.starts_with(tokenPathPrefix)) throw unsupported;
    const std::string_view rest = path.substr(tokenPathPrefix.size());
    // The exact length also rules out a trailing slash or a further path segment: 64 digits and
    // "/" make 65 characters.
    if (rest.size() != tokenLength) throw unsupported;
    for (const char c : rest) {
        if (!isHexDigit(c)) throw unsupported;
    }
    return std::string(rest);
}

AccountRequest PersonalAccountAPI::request(std::optional<bool> consent) const {
    // Presence of the value picks the endpoint and method, not the value itself: a consent of
    // false is still a POST, with false in its body.
    const auto address =
        ManagedService::endpoint(consent ? ManagedService::consentPath : ManagedService::accountPath);
    if (!address) throw AccountError(AccountError::Case::unsupported);

    // No request time-out of its own: the load's idle limit (15 s) ends a silent exchange first.
    AccountRequest result{QNetworkRequest(*address), consent ? "POST" : "GET", {}};
    result.request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token_));
    result.request.setRawHeader("Accept", "application/json");
    if (consent) {
        result.request.setRawHeader("Content-Type", "application/json");
        json::Json body = json::Json::object();
        body["domainConsent"] = *consent;
        result.body = QByteArray::fromStdString(json::dump(body));
    }
    return result;
}

QCoro::Task<QByteArray> PersonalAccountAPI::exchange(AccountRequest request, Limits limits,
                                                     CancellationToken cancel,
                                                     std::function<void(int status)> refuse) {
    HttpsTransfer transfer(TransferSettings{limits.idle, limits.whole, ManagedService::tlsConfiguration()},
                           std::move(cancel));
    const ResponseHead head = co_await transfer.send(request.request, request.method, request.body);
    // `refuse` must throw. If it returned, the body would be read as though the status were 200.
    if (head.status != 200) refuse(head.status);
    // Ends an oversized answer before any of its body is read; exactly 131072 bytes still pass. An
    // undeclared length is left to the limit given to readBody.
    if (head.declaredLength && *head.declaredLength > maxAnswerBytes) {
        throw TransferError(TransferError::Case::tooLarge);
    }
    // The transfer, and its connection with it, ends when this frame does: in every case.
    co_return co_await transfer.readBody(maxAnswerBytes);
}

QCoro::Task<UsageAccount> PersonalAccountAPI::load(std::optional<bool> consent,
                                                   CancellationToken cancel) const {
    // Everything the exchange needs is taken before the first suspension: this value may be
    // gone when the answer arrives.
    const Limits limits = limits_;
    std::optional<AccountRequest> built;
    try {
        // Checked before anything is built, so a load cancelled beforehand opens no transfer.
        cancel.throwIfCancelled();
        built = request(consent);
    } catch (const CancellationError&) {
        throw;
    } catch (const AccountError&) {
        throw;
    } catch (...) {
        throw AccountError(AccountError::Case::network);
    }

    QByteArray body;
    try {
        auto running = exchange(std::move(*built), limits, cancel, [](int status) {
            // 401 alone means the token was refused; others, such as 302 or 503, count as an
            // invalid answer.
            throw AccountError(status == 401 ? AccountError::Case::unauthorized
                                             : AccountError::Case::invalidResponse);
        });
        body = co_await std::move(running);
    } catch (const CancellationError&) {
        // This and the next handler keep errors that already have their final type away from the
        // catch-all, which would report them as `network`.
        throw;
    } catch (const AccountError&) {
        throw;
    } catch (const TransferError& error) {
        // Cancellation takes precedence over the transfer error it may have caused.
        if (cancel.isCancelled()) throw CancellationError();
        throw AccountError(error.errorCase() == TransferError::Case::tooLarge ? AccountError::Case::tooLarge
                                                                              : AccountError::Case::network);
    } catch (...) {
        if (cancel.isCancelled()) throw CancellationError();
        throw AccountError(AccountError::Case::network);
    }
    // Outside the try block, so decode's own AccountError reaches the caller unchanged. The view
    // points into `body`, which lives in this frame until decode returns.
    co_return decode(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

UsageAccount PersonalAccountAPI::decode(std::string_view bytes) {
    // Repeats the limit of exchange because decode is public and can be given bytes from
    // elsewhere.
    if (bytes.size() > static_cast<std::size_t>(maxAnswerBytes))
        throw AccountError(AccountError::Case::tooLarge);
    UsageAccount account;
    try {
        account = decodeRecord(bytes);
    } catch (const json::JsonError&) {
        invalid();
    }
    if (!std::isfinite(account.expiresAt)) invalid();
    // One bad period refuses the whole answer; no partly checked account is returned.
    checkPeriod(account.usage.hour);
    checkPeriod(account.usage.day);
    checkPeriod(account.usage.month);
    if (!isRate(account.realtime.uploadBps) || !isRate(account.realtime.downloadBps) ||
        account.realtime.connections < 0) {
        invalid();
    }
    return account;
}

}  // namespace tavorin
