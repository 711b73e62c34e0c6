/*
 * Turns one share link into a node record, with its password and any plugin secret returned beside
 * the record, not in it. `parse` trims and checks the link, then picks a handler by scheme; two
 * schemes go on to `ExtendedNodeImporter`. The handlers here cut off the user information, parse
 * the endpoint, refuse query items they do not know, and pass the finished node through
 * `checkRecord` before returning it. Malformed links end in `invalidURL`, unknown schemes and
 * options in `unsupportedOptions`.
 */
#include "clientcore/NodeImporter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/ExtendedNodeImporter.h"
#include "clientcore/Plugins.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Base64.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace clientcore::NodeImporter {
namespace {

using Case = ClientCoreError::Case;

constexpr std::size_t maxLinkBytes = 2'097'152;

[[noreturn]] void refuse(Case errorCase) { throw ClientCoreError(errorCase); }

// A link cut into its credentials and its endpoint. The user information never reaches the
// URL parser, so a password may hold characters the URL grammar forbids.
struct SplitLink {
    // A view into the caller's link, so it is valid only as long as that text.
    std::optional<std::string_view> userInfo;  // as written, before the authority's last "@"
    std::string host;                          // brackets of an IPv6 literal removed
    std::int64_t port = 0;
    std::vector<UrlQueryItem> items;
    std::optional<std::string> fragment;
};

// The user information and the text the URL parser gets in its place: "node://" with the
// host-and-port and the path, query and fragment as written.
struct CutLink {
    std::optional<std::string_view> userInfo;
    std::string endpoint;
};

CutLink cut(std::string_view link) {
    const std::size_t separator = link.find("://");
    if (separator == std::string_view::npos) refuse(Case::invalidURL);
    const std::string_view rest = link.substr(separator + 3);
    // Written out: find_first_of looks each byte up in the set through a library call.
    const auto authorityEnd =
        std::find_if(rest.begin(), rest.end(), [](char c) { return c == '/' || c == '?' || c == '#'; });
    // The authority ends at the first "/", "?" or "#", so an "@" in the query or fragment is never
    // taken for the separator. A password holding one of these three has to write it
    // percent-encoded.
    const std::string_view authority = rest.substr(0, static_cast<std::size_t>(authorityEnd - rest.begin()));
    // The last "@" splits, so a password may hold a bare "@".
    const std::size_t at = authority.rfind('@');
    CutLink result;
    // "@host" yields present but empty user information, "host" none at all; `socks5` accepts only
    // the second.
    if (at != std::string_view::npos) result.userInfo = authority.substr(0, at);
    const std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    result.endpoint.reserve(7 + rest.size());
    result.endpoint.append("node://").append(hostAndPort).append(rest.substr(authority.size()));
    return result;
}

SplitLink parseEndpoint(const CutLink& cutLink) {
    const std::optional<UrlComponents> url = url::parse(cutLink.endpoint);
    // There is no default port: a link that leaves it out is refused, as is port 0 or 65536.
    if (!url || !url->host || !url->port || *url->port < 1 || *url->port > 65535) refuse(Case::invalidURL);
    if (url->path != "" && url->path != "/") refuse(Case::invalidURL);
    SplitLink result;
    result.userInfo = cutLink.userInfo;
    if (url->rawQuery) {
        std::optional<std::vector<UrlQueryItem>> items = url->queryItems();
        if (!items) refuse(Case::invalidURL);
        result.items = std::move(*items);
    }
    result.host = *url->hostWithoutBrackets();
    result.port = *url->port;
    result.fragment = url->fragment;
    return result;
}

SplitLink split(std::string_view link) { return parseEndpoint(cut(link)); }

std::string decoded(std::string_view text) {
    std::optional<std::string> result = url::percentDecode(text);
    if (!result) refuse(Case::invalidURL);
    return std::move(*result);
}

// The user and the password of "user:password", each percent-decoded; both required.
std::pair<std::string, std::string> userAndPassword(const std::optional<std::string_view>& userInfo) {
    if (!userInfo) refuse(Case::invalidURL);
    const std::size_t colon = userInfo->find(':');
    if (colon == std::string_view::npos) refuse(Case::invalidURL);
    // Cut at the first raw colon before decoding, so an escaped colon stays in the user:
    // "a%3Ab:c:d" gives "a:b" and "c:d". Either half may come out empty; the callers check that.
    return {decoded(userInfo->substr(0, colon)), decoded(userInfo->substr(colon + 1))};
}

std::string nameOf(const SplitLink& link) {
    return link.fragment && !link.fragment->empty() ? *link.fragment : link.host;
}

NodeProfile newNode(ProxyKind kind, const SplitLink& link) {
    NodeProfile node;
    // A fresh identifier on each call, so importing the same link twice gives two separate nodes.
    node.id = Uuid::random();
    node.name = nameOf(link);
    node.kind = kind;
    node.host = link.host;
    node.port = link.port;
    return node;
}

// The importer reports every record fault as a bad link: the user sees the link, not a node.
void checkRecord(const NodeProfile& node) {
    try {
        Validation::profile(node);
    } catch (const Error&) {
        refuse(Case::invalidURL);
    }
}

// "cipher:password", in plain text or as (URL-safe, unpadded) Base64.
std::pair<std::string, std::string> shadowsocksCredentials(const std::optional<std::string_view>& userInfo) {
    if (!userInfo) refuse(Case::invalidURL);
    std::string text = decoded(*userInfo);
    // A colon is outside both Base64 alphabets, so its presence settles that the text is plain.
    // Without one, "YWVzLTEyOC1nY206cHc" decodes to "aes-128-gcm:pw".
    if (text.find(':') == std::string::npos) {
        std::optional<std::string> bytes = base64::decodeStrict(base64::normalizedFromURLSafe(text));
        // Base64 can decode to arbitrary bytes, but cipher and password are handled as text.
        if (!bytes || !unicode::isValidUTF8(*bytes)) refuse(Case::invalidURL);
        text = std::move(*bytes);
    }
    // Looked for again because the decoded Base64 may hold no colon either. Later colons belong to
    // the password.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) refuse(Case::invalidURL);
    std::string cipher = text.substr(0, colon);
    std::string password = text.substr(colon + 1);
    // The comparison is exact: "AES-128-GCM" is refused.
    if (cipher != "aes-128-gcm" && cipher != "aes-256-gcm" && cipher != "chacha20-ietf-poly1305")
        refuse(Case::invalidURL);
    if (password.empty()) refuse(Case::invalidURL);
    return {std::move(cipher), std::move(password)};
}

ImportedNode shadowsocks(std::string_view link) {
    SplitLink parts = split(link);
    std::optional<PluginParseResult> plugin;
    const auto isPlugin = [](const UrlQueryItem& item) { return item.name == "plugin"; };
    const auto first = std::find_if(parts.items.begin(), parts.items.end(), isPlugin);
    if (first != parts.items.end()) {
        if (!first->value || first->value->empty()) refuse(Case::unsupportedOptions);
        // A second plugin item is refused, not ignored. Counting and parsing come before the
        // erase, which invalidates `first`.
        if (std::count_if(parts.items.begin(), parts.items.end(), isPlugin) != 1)
            refuse(Case::unsupportedOptions);
        plugin = PluginCodec::parse(*first->value);
        parts.items.erase(first);
    }
    // With the plugin item taken out, whatever remains is an option this importer does not know.
    if (!parts.items.empty()) refuse(Case::unsupportedOptions);

    auto [cipher, password] = shadowsocksCredentials(parts.userInfo);
    NodeProfile node = newNode(ProxyKind::shadowsocks, parts);
    node.method = std::move(cipher);
    std::optional<std::string> pluginSecret;
    if (plugin) {
        // The same base that `effectiveOptions` in the subscription merge gives a non-trojan node
        // without options, so adding a plugin changes nothing else. Without a plugin the options
        // stay unset.
        ProtocolOptions options(false);
        options.plugin = std::move(plugin->plugin);
        node.options = std::move(options);
        pluginSecret = std::move(plugin->secret);
    }
    checkRecord(node);
    return ImportedNode{std::move(node), std::move(password), std::move(pluginSecret)};
}

ImportedNode trojan(std::string_view link) {
    const SplitLink parts = split(link);
    // Lets the loop run at most once, so a repeated "sni" cannot overwrite the first.
    if (parts.items.size() > 1) refuse(Case::unsupportedOptions);
    std::optional<std::string> serverName;
    for (const UrlQueryItem& item : parts.items) {
        if (item.name != "sni" || !item.value || item.value->empty()) refuse(Case::unsupportedOptions);
        serverName = item.value;
    }
    if (!parts.userInfo) refuse(Case::invalidURL);
    // The whole user information is the password, colons included: "a:b@host" gives "a:b".
    std::string password = decoded(*parts.userInfo);
    if (password.empty()) refuse(Case::invalidURL);

    NodeProfile node = newNode(ProxyKind::trojan, parts);
    node.serverName = std::move(serverName);
    checkRecord(node);
    return ImportedNode{std::move(node), std::move(password), std::nullopt};
}

ImportedNode socks5(std::string_view link) {
    const SplitLink parts = split(link);
    if (!parts.items.empty()) refuse(Case::unsupportedOptions);
    NodeProfile node = newNode(ProxyKind::socks, parts);
    std::string password;
    // Credentials are optional as a pair: without user information the username stays unset and
    // the password empty, but half a pair is refused.
    if (parts.userInfo) {
        auto [user, secret] = userAndPassword(parts.userInfo);
        if (user.empty() || secret.empty()) refuse(Case::invalidURL);
        node.username = std::move(user);
        password = std::move(secret);
    }
    checkRecord(node);
    return ImportedNode{std::move(node), std::move(password), std::nullopt};
}

void checkCommon(std::string_view link) {
    // The size comes first, so the scans below run over 2 MiB at most; a link of exactly that size
    // passes.
    if (link.size() > maxLinkBytes) refuse(Case::invalidURL);
    if (link.find("://") == std::string_view::npos) refuse(Case::invalidURL);
    if (unicode::containsWhiteSpace(link)) refuse(Case::invalidURL);
    if (!url::hasWellFormedEscapes(link)) refuse(Case::invalidURL);
}

// A gateway link that already passed the common checks of `parse`.
ImportedNode fortinet(std::string_view link) {
    const CutLink cutLink = cut(link);
    // Credentials are read before the endpoint is parsed, so a link with both bad credentials and
    // an unknown option reports `invalidURL`. `shadowsocks` and `trojan` check options first.
    auto [user, password] = userAndPassword(cutLink.userInfo);
    // Trimming serves only this test; the username is stored as decoded.
    if (unicode::trimmed(user).empty() || password.empty()) refuse(Case::invalidURL);

    const SplitLink parts = parseEndpoint(cutLink);
    EnterpriseOptions enterprise;
    for (const UrlQueryItem& item : parts.items) {
        if (!item.value || item.value->empty()) refuse(Case::unsupportedOptions);
        // Points at the option the item fills. It stays null for an unknown name, and a field
        // already filled means a duplicate; both are refused.
        std::optional<std::string>* field = nullptr;
        if (item.name == "realm")
            field = &enterprise.authGroup;
        else if (item.name == "pin")
            field = &enterprise.serverPin;
        else if (item.name == "test")
            field = &enterprise.testURL;
        if (field == nullptr || field->has_value()) refuse(Case::unsupportedOptions);
        *field = *item.value;
    }
    if (enterprise.serverPin) enterprise.serverPin = unicode::lowercased(*enterprise.serverPin);

    NodeProfile node = newNode(ProxyKind::fortinet, parts);
    // Lowercased after `newNode` ran, so a name taken from the host keeps the host's parsed
    // spelling.
    node.host = unicode::lowercased(parts.host);
    node.username = std::move(user);
    node.enterprise = std::move(enterprise);
    checkRecord(node);
    return ImportedNode{std::move(node), std::move(password), std::nullopt};
}

}  // namespace

ImportedNode parse(std::string_view link) {
    const std::string_view trimmed = unicode::trimmedView(link);
    checkCommon(trimmed);
    // Needs no check for a missing separator, because `checkCommon` has refused such links. It
    // runs on the trimmed text, so only white space inside the link counts against it.
    const std::size_t separator = trimmed.find("://");
    const std::string scheme = unicode::asciiLowercased(trimmed.substr(0, separator));
    if (scheme == "vless") return ExtendedNodeImporter::vless(trimmed);
    // `vmess` receives just the text after "://", while the other handlers get the whole link and
    // cut it themselves.
    if (scheme == "vmess") return ExtendedNodeImporter::vmess(trimmed.substr(separator + 3));
    if (scheme == "fortinet") return fortinet(trimmed);
    if (scheme == "ss") return shadowsocks(trimmed);
    if (scheme == "trojan") return trojan(trimmed);
    if (scheme == "socks5") return socks5(trimmed);
    refuse(Case::unsupportedOptions);
}

}  // namespace clientcore::NodeImporter
