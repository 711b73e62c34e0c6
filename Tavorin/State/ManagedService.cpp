/*
 * Reduces the configured address to one normal form and builds the service's URLs from it.
 * origin() parses the text in force anew at each call, and isEnabled() and endpoint() go through
 * it, so an unacceptable text turns the service off for both.
 */
#include "State/ManagedService.h"

#include <QString>

#include "BuildInfo.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace tavorin::ManagedService {

std::optional<Origin> parseOrigin(std::string_view text) {
    const auto components = clientcore::url::parse(text);
    if (!components || !components->scheme || !components->hasAuthority) return std::nullopt;
    if (clientcore::unicode::asciiLowercased(*components->scheme) != "https") return std::nullopt;
    if (!components->host || components->host->empty()) return std::nullopt;
    // Tests presence, not content: a part that is present but empty is refused too.
    if (components->user || components->password || components->rawQuery || components->rawFragment) {
        return std::nullopt;
    }
    if (!components->rawPath.empty() && components->rawPath != "/") return std::nullopt;
    const std::int64_t port = components->port.value_or(443);
    if (port < 1 || port > 65535) return std::nullopt;

    Origin origin;
    origin.host = clientcore::unicode::asciiLowercased(components->rawHost);
    origin.port = static_cast<int>(port);
    origin.text = "https://" + origin.host + (port == 443 ? std::string() : ":" + std::to_string(port));
    if (!QUrl(QString::fromStdString(origin.text), QUrl::StrictMode).isValid()) return std::nullopt;
    return origin;
}

std::optional<Origin> origin() {
    const std::string text =
        originOverride ? originOverride->origin : std::string(buildinfo::managedServiceOrigin);
    if (text.empty()) return std::nullopt;
    return parseOrigin(text);
}

bool isEnabled() { return origin().has_value(); }

std::optional<QUrl> endpoint(std::string_view path) {
    const auto current = origin();
    if (!current) return std::nullopt;
    // The origin text has no final slash, so `path` must begin with one; otherwise it would run
    // into the host or port.
    return QUrl(QString::fromStdString(current->text + std::string(path)), QUrl::StrictMode);
}

std::optional<QSslConfiguration> tlsConfiguration() {
    return originOverride ? originOverride->tls : std::nullopt;
}

}  // namespace tavorin::ManagedService
