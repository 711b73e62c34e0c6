/*
 * Downloads a document over HTTPS: checks the address, follows redirects hop by hop, and reads the
 * body only after the final head has passed. fetch hands copies of its settings to a free
 * coroutine, which asks a RedirectPolicy about each target and then checks refusal, status and
 * declared length in that order. allowsRedirect puts a target through the same address check as a
 * first address.
 */
#include "State/SubscriptionFetcher.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "State/RedirectPolicy.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace tavorin {

using clientcore::SubscriptionError;

namespace {

[[noreturn]] void fail(SubscriptionError::Case errorCase) { throw SubscriptionError(errorCase); }

QUrl qtUrl(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }

// Parameters are taken by value so that they live in the coroutine frame; nothing here refers back
// to the fetcher.
QCoro::Task<QByteArray> download(TransferSettings settings, std::int64_t maxBytes, std::string text,
                                 CancellationToken token) {
    token.throwIfCancelled();
    const std::string address = SubscriptionFetcher::validatedURL(text);
    RedirectPolicy policy(address);
    HttpsTransfer transfer(std::move(settings), token);
    QUrl current = qtUrl(address);
    try {
        ResponseHead head;
        while (true) {
            QNetworkRequest request(current);
            request.setRawHeader("Accept", QByteArray(SubscriptionFetcher::acceptHeader.data(),
                                                      SubscriptionFetcher::acceptHeader.size()));
            request.setRawHeader("User-Agent", QByteArray(SubscriptionFetcher::userAgent.data(),
                                                          SubscriptionFetcher::userAgent.size()));
            head = co_await transfer.send(request);
            if (!head.redirectTarget) break;
            // An invalid target reaches the policy as none, so the policy rules on that case too.
            const std::optional<std::string> target =
                head.redirectTarget->isValid()
                    ? std::optional(head.redirectTarget->toString(QUrl::FullyEncoded).toStdString())
                    : std::nullopt;
            // A refusal only ends the loop; the checks below choose the error. If the policy does
            // not report it as denied, a status such as 302 still fails as invalidResponse.
            if (!policy.follows(target)) break;
            current = *head.redirectTarget;
        }
        if (policy.denied()) fail(SubscriptionError::Case::redirect);
        if (head.status < 200 || head.status > 299) fail(SubscriptionError::Case::invalidResponse);
        // A declared length equal to the limit passes. readBody gets the same limit, which covers
        // an answer that declares no length.
        if (head.declaredLength && *head.declaredLength > maxBytes) fail(SubscriptionError::Case::tooLarge);
        co_return co_await transfer.readBody(maxBytes);
    } catch (const SubscriptionError&) {
        // Rethrown unchanged; otherwise the last handler would turn a redirect or status error
        // into `network`.
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const TransferError& error) {
        // A cancelled transfer can surface as an ordinary failure, so the token decides which of
        // the two is reported.
        if (token.isCancelled()) throw CancellationError();
        fail(error.errorCase() == TransferError::Case::tooLarge ? SubscriptionError::Case::tooLarge
                                                                : SubscriptionError::Case::network);
    } catch (...) {
        if (token.isCancelled()) throw CancellationError();
        fail(SubscriptionError::Case::network);
    }
}

}  // namespace

QCoro::Task<QByteArray> SubscriptionFetcher::fetch(std::string url, CancellationToken token) const {
    return download(configuration, maxBytes, std::move(url), std::move(token));
}

std::string SubscriptionFetcher::validatedURL(std::string_view text) {
    std::string candidate = clientcore::unicode::trimmed(text);
    if (!clientcore::url::hasWellFormedEscapes(candidate)) fail(SubscriptionError::Case::invalidURL);
    if (clientcore::unicode::containsWhiteSpace(candidate)) fail(SubscriptionError::Case::invalidURL);
    const auto components = clientcore::url::parse(candidate);
    if (!components) fail(SubscriptionError::Case::invalidURL);
    if (!components->scheme || clientcore::unicode::asciiLowercased(*components->scheme) != "https") {
        fail(SubscriptionError::Case::invalidURL);
    }
    if (!components->host || components->host->empty()) fail(SubscriptionError::Case::invalidURL);
    if (components->user || components->password || components->rawFragment)
        fail(SubscriptionError::Case::invalidURL);
    // No port is fine; 0 and 65536 are refused.
    if (components->port && (*components->port < 1 || *components->port > 65535)) {
        fail(SubscriptionError::Case::invalidURL);
    }
    // The request is sent with a QUrl, so the text must also pass Qt's strict parser; an address
    // only one of the two parsers accepts is refused.
    const QUrl formed = qtUrl(candidate);
    if (!formed.isValid() || formed.isRelative() || formed.host().isEmpty())
        fail(SubscriptionError::Case::invalidURL);
    return candidate;
}

bool SubscriptionFetcher::allowsRedirect(std::string_view origin, std::string_view target) {
    std::string checked;
    try {
        checked = validatedURL(target);
    } catch (const SubscriptionError&) {
        return false;
    }
    const auto from = clientcore::url::parse(origin);
    const auto to = clientcore::url::parse(checked);
    if (!from || !to || !from->host || !to->host) return false;
    // A missing port counts as 443: no port and 443 match, 443 and 8443 do not.
    return clientcore::unicode::lowercased(*from->host) == clientcore::unicode::lowercased(*to->host) &&
           from->port.value_or(443) == to->port.value_or(443);
}

}  // namespace tavorin
