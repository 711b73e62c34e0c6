/*
 * Turns each sign-in request into one HTTPS exchange and its answer into a record or an error. The
 * public calls build a body or pass a token, leave the exchange to send, and decode the bytes that
 * come back. Inside send, redirects are followed first, then the final status decides: 2xx gives
 * the body, anything else is read for its failure code. Three kinds of error come out: offline for
 * a broken transfer or no service, server for a refusal, and JsonError for a successful answer
 * that is too long or does not fit its record.
 */
#include "State/AppAccount.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/HttpsTransfer.h"
#include "State/ManagedService.h"
#include "clientcore/support/Json.h"

namespace tavorin {

namespace json = clientcore::json;

namespace {

// Callers of send pass bare words such as "login"; the slashes on both sides come from here.
constexpr std::string_view authPrefix = "/client/auth/";

AppAccount::Plan decodePlan(const json::Json& value) {
    const json::ObjectReader reader(value);
    return {reader.string("name"), reader.number("expiresAt"), reader.boolean("active")};
}

AppAccount decodeAccount(const json::Json& value) {
    const json::ObjectReader reader(value);
    // id and provider have to be present or a JsonError is thrown; email and plan may be missing
    // and then stay empty.
    AppAccount account;
    account.id = reader.integer("id");
    account.email = reader.optionalString("email");
    account.provider = reader.string("provider");
    if (const json::Json* plan = reader.optional("plan")) account.plan = decodePlan(*plan);
    return account;
}

AccountSubscription decodeSubscription(const json::Json& value) {
    const json::ObjectReader reader(value);
    // Filled by position: both fields are strings, so swapping them in the struct would still
    // compile and put the name where the address belongs.
    return {reader.string("url"), reader.string("name")};
}

// The view borrows the bytes, so callers keep the answer in a named variable until decoding is
// done.
std::string_view textOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A password or bearer token goes nowhere but the service: a hop is followed only to its own
// origin (scheme https, host, effective port) and without user information.
bool staysWithin(const QUrl& target, const ManagedService::Origin& origin) {
    if (!target.isValid() || target.scheme() != QLatin1String("https") || !target.userInfo().isEmpty())
        return false;
    // Path, query and fragment may differ between hops, so they are cut off before the rest is
    // parsed and compared. A target that does not parse counts as foreign.
    const QUrl targetOrigin = target.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    const auto parsed = ManagedService::parseOrigin(targetOrigin.toString(QUrl::FullyEncoded).toStdString());
    return parsed && *parsed == origin;
}

// The method a hop is sent with, as browsers and the platform do: 303, and 301/302 after a
// POST, turn into a body-less GET; 307 and 308 keep the method and body.
bool dropsBody(int status, const QByteArray& method) {
    // The POST to "login" goes on as a GET after 302, while the DELETE of "account" stays a DELETE
    // after 302 and turns into a GET only after 303.
    return status == 303 || ((status == 301 || status == 302) && method == "POST");
}

// The body up to the answer bound; nothing when it is longer (declared or counted).
// Throws TransferError(failed) or CancellationError when the exchange breaks.
QCoro::Task<std::optional<QByteArray>> boundedBody(HttpsTransfer& transfer, const ResponseHead& head) {
    // A declared length of 131,073 is refused without reading; 131,072 is still read. With no
    // declared length, readBody does the counting and its tooLarge error leads to the same empty
    // result.
    if (head.declaredLength && *head.declaredLength > AppAccountAPI::maxAnswerBytes) co_return std::nullopt;
    try {
        co_return co_await transfer.readBody(AppAccountAPI::maxAnswerBytes);
    } catch (const TransferError& error) {
        if (error.errorCase() != TransferError::Case::tooLarge) throw;
    }
    co_return std::nullopt;
}

}  // namespace

// The base class is initialised before code_, so messageKey still sees the text before it is moved
// away.
AppAccountError::AppAccountError(Case errorCase, std::string code)
    : clientcore::Error(localized(messageKey(errorCase, code))), case_(errorCase), code_(std::move(code)) {}

AppAccountError AppAccountError::server(std::string code) {
    return AppAccountError(Case::server, std::move(code));
}

AppAccountError AppAccountError::offline() { return AppAccountError(Case::offline, {}); }

std::string_view AppAccountError::messageKey(Case errorCase, std::string_view code) {
    // Tested first because an offline error has an empty code. A code without a line of its own,
    // "unknown" included, ends at the general text. The returned views point at literals and stay
    // valid.
    if (errorCase == Case::offline) return "无法连接服务器，请检查网络后重试。";
    if (code == "invalid_email") return "请输入有效的邮箱地址。";
    if (code == "invalid_code") return "验证码不正确或已过期。";
    if (code == "weak_password") return "密码需要 8 到 128 个字符。";
    if (code == "email_taken") return "这个邮箱已注册，请直接登录。";
    if (code == "invalid_credentials") return "邮箱或密码不正确。";
    if (code == "account_disabled") return "这个账户已停用，请联系支持。";
    if (code == "rate_limited") return "操作太频繁，请稍后再试。";
    if (code == "mail_unavailable") return "邮件服务暂不可用，请稍后再试。";
    if (code == "invalid_token") return "Apple 登录验证失败，请重试。";
    if (code == "unauthorized") return "登录已失效，请重新登录。";
    return "操作未完成，请稍后再试。";
}

std::optional<std::string> AppAccountAPI::base() {
    const auto origin = ManagedService::origin();
    if (!origin) return std::nullopt;
    return origin->text + std::string(authPrefix);
}

AppAccountAPI::Session AppAccountAPI::decodeSession(std::string_view text) {
    const json::Json document = json::parse(text);
    const json::ObjectReader reader(document);
    return {reader.string("token"), decodeAccount(reader.required("account"))};
}

AppAccount AppAccountAPI::decodeWrappedAccount(std::string_view text) {
    const json::Json document = json::parse(text);
    return decodeAccount(json::ObjectReader(document).required("account"));
}

std::optional<AccountSubscription> AppAccountAPI::decodeWrappedSubscription(std::string_view text) {
    const json::Json document = json::parse(text);
    const json::Json* subscription = json::ObjectReader(document).optional("subscription");
    if (!subscription) return std::nullopt;
    return decodeSubscription(*subscription);
}

std::string AppAccountAPI::failureCode(std::string_view text) {
    try {
        const json::Json document = json::parse(text);
        return json::ObjectReader(document).string("error");
    } catch (const json::JsonError&) {
        return "unknown";
    }
}

QCoro::Task<QByteArray> AppAccountAPI::send(std::string path, QByteArray method, std::optional<Body> body,
                                            std::optional<std::string> token, Answer answer) const {
    // Copied before the first suspension: the client value may be gone when the answer comes.
    const Limits limits = limits_;
    const auto origin = ManagedService::origin();
    // No request is made without a service; callers see the same error as for a broken connection.
    if (!origin) throw AppAccountError::offline();

    QByteArray payload;
    if (body) {
        json::Json object = json::Json::object();
        for (const auto& [key, value] : *body) object[key] = value;
        payload = QByteArray::fromStdString(json::dump(object));  // a JsonError passes unchanged
    }
    QNetworkRequest request(
        QUrl(QString::fromStdString(origin->text + std::string(authPrefix) + path), QUrl::StrictMode));
    // The header stays on the request for later hops too, which is why staysWithin is asked before
    // a redirect is followed.
    if (token) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *token));
    if (body) request.setRawHeader("Content-Type", "application/json");

    HttpsTransfer transfer(TransferSettings{limits.idle, limits.whole, ManagedService::tlsConfiguration()});
    std::optional<std::string> failure;
    try {
        ResponseHead head = co_await transfer.send(request, method, payload);
        // At most five hops, so six requests in all. If the sixth answer redirects again, its 3xx
        // status falls through to the refusal below.
        for (int hops = 0;
             head.redirectTarget && hops < maxRedirects && staysWithin(*head.redirectTarget, *origin);
             ++hops) {
            if (dropsBody(head.status, method)) {
                // The change lasts for later hops: once a 302 has turned POST into GET, a 307
                // repeats the GET. The null QByteArray takes the Content-Type header off, as there
                // is no body left to describe.
                method = "GET";
                payload.clear();
                request.setRawHeader("Content-Type", QByteArray());
            }
            request.setUrl(*head.redirectTarget);
            head = co_await transfer.send(request, method, payload);
        }
        // A redirect that was not followed is the answer, as a refusal.
        if (head.status >= 200 && head.status <= 299) {
            // Nothing of the body is read, so an odd or oversized one cannot make sendCode, logout
            // or deleteAccount fail.
            if (answer == Answer::ignored) co_return QByteArray();
            std::optional<QByteArray> bytes = co_await boundedBody(transfer, head);
            // A JsonError passes the catch below, so an oversized answer is not reported as
            // offline.
            if (!bytes)
                throw json::JsonError("answer larger than " + std::to_string(maxAnswerBytes) + " bytes");
            co_return std::move(*bytes);
        }
        const std::optional<QByteArray> bytes = co_await boundedBody(transfer, head);
        // The code comes from the body, not the status: a 401 whose body names no error becomes
        // "unknown", isUnauthorized() is false and AccountStore keeps the session.
        failure = bytes ? failureCode(textOf(*bytes)) : std::string("unknown");
    } catch (const TransferError&) {
        throw AppAccountError::offline();
    }
    // Reached only after a refusal was read, since the other ways out of the try block return or
    // throw; failure therefore holds a value.
    throw AppAccountError::server(std::move(*failure));
}

QCoro::Task<void> AppAccountAPI::sendCode(std::string email, std::string purpose) const {
    // Bodies are built before co_await: a braced list does not compile there (CONTRIBUTING.md,
    // rule 3).
    Body body{{"email", std::move(email)}, {"purpose", std::move(purpose)}};
    auto exchange = send("code", "POST", std::move(body), std::nullopt, Answer::ignored);
    co_await std::move(exchange);
}

QCoro::Task<AppAccountAPI::Session> AppAccountAPI::registerAccount(std::string email, std::string code,
                                                                   std::string password) const {
    Body body{{"email", std::move(email)}, {"code", std::move(code)}, {"password", std::move(password)}};
    // No token is passed, because the session comes out of the answer. A malformed answer throws
    // before signIn can adopt anything. login and reset follow the same steps.
    auto exchange = send("register", "POST", std::move(body), std::nullopt);
    const QByteArray answer = co_await std::move(exchange);
    co_return decodeSession(textOf(answer));
}

QCoro::Task<AppAccountAPI::Session> AppAccountAPI::login(std::string email, std::string password) const {
    Body body{{"email", std::move(email)}, {"password", std::move(password)}};
    auto exchange = send("login", "POST", std::move(body), std::nullopt);
    const QByteArray answer = co_await std::move(exchange);
    co_return decodeSession(textOf(answer));
}

QCoro::Task<AppAccountAPI::Session> AppAccountAPI::reset(std::string email, std::string code,
                                                         std::string password) const {
    Body body{{"email", std::move(email)}, {"code", std::move(code)}, {"password", std::move(password)}};
    auto exchange = send("reset", "POST", std::move(body), std::nullopt);
    const QByteArray answer = co_await std::move(exchange);
    co_return decodeSession(textOf(answer));
}

QCoro::Task<AppAccount> AppAccountAPI::me(std::string token) const {
    auto exchange = send("me", "GET", std::nullopt, std::move(token));
    const QByteArray answer = co_await std::move(exchange);
    co_return decodeWrappedAccount(textOf(answer));
}

QCoro::Task<std::optional<AccountSubscription>> AppAccountAPI::subscription(std::string token) const {
    auto exchange = send("subscription", "GET", std::nullopt, std::move(token));
    const QByteArray answer = co_await std::move(exchange);
    // An answer without the "subscription" key gives none, which makes the sync delete the mirror;
    // one that cannot be parsed throws, so the mirror stays.
    co_return decodeWrappedSubscription(textOf(answer));
}

}  // namespace tavorin
