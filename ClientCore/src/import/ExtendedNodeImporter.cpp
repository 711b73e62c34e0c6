/*
 * Imports single vless and vmess links as nodes. vless reads a URL and its query, vmess a Base64
 * text holding a JSON object, and both refuse keys outside a fixed list so that no setting is lost
 * silently. They share list and transportOptions for the common fields, then end in checked, which
 * does a trial build before the node is returned. Malformed links give invalidURL, and settings
 * that cannot be carried over give unsupportedOptions.
 */
#include "clientcore/ExtendedNodeImporter.h"

#include <array>
#include <utility>

#include "clientcore/ConfigBuilder.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Base64.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace clientcore::ExtendedNodeImporter {
namespace {

using Case = ClientCoreError::Case;

[[noreturn]] void refuse(Case errorCase) { throw ClientCoreError(errorCase); }

template <std::size_t N>
bool isOneOf(std::string_view key, const std::array<std::string_view, N>& keys) {
    for (const std::string_view accepted : keys)
        if (key == accepted) return true;
    return false;
}

// A key's position here is also its slot in VlessItems, whose storage takes its size from this
// list.
constexpr std::array<std::string_view, 11> vlessKeys{"encryption", "security",       "type",      "host",
                                                     "path",       "serviceName",    "sni",       "alpn",
                                                     "flow",       "packetEncoding", "headerType"};
constexpr std::array<std::string_view, 14> vmessKeys{"v",   "ps",   "add",  "port", "id",  "aid", "scy",
                                                     "net", "type", "host", "path", "tls", "sni", "alpn"};

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The query items by key, each of vlessKeys at most once and with a value.
class VlessItems {
   public:
    explicit VlessItems(const UrlComponents& url) {
        if (!url.rawQuery) return;
        std::optional<std::vector<UrlQueryItem>> decoded = url.queryItems();
        if (!decoded) refuse(Case::invalidURL);
        for (UrlQueryItem& item : *decoded) {
            const std::size_t key = indexOf(item.name);
            // Three cases are refused together: a key without a value, an unknown key and a key
            // seen before, whose slot is already filled.
            if (!item.value || key == vlessKeys.size() || values_[key]) refuse(Case::unsupportedOptions);
            values_[key] = std::move(*item.value);
        }
    }

    bool has(std::string_view key) const { return values_[indexOf(key)].has_value(); }
    std::string string(std::string_view key, std::string_view fallback = {}) const {
        // A key given with empty text returns that text, not the fallback, so "encryption=" is
        // refused by the comparison with "none" in vless.
        const std::optional<std::string>& value = values_[indexOf(key)];
        return value ? *value : std::string(fallback);
    }

   private:
    static std::size_t indexOf(std::string_view key) {
        for (std::size_t i = 0; i < vlessKeys.size(); ++i)
            if (vlessKeys[i] == key) return i;
        return vlessKeys.size();
    }

    // The extra slot is where indexOf sends an unknown name. The constructor never fills it, so
    // asking for such a name reads as absent instead of running past the end.
    std::array<std::optional<std::string>, vlessKeys.size() + 1> values_;
};

// The trial build, then the node with its secret.
ImportedNode checked(NodeProfile profile, std::string secret) {
    try {
        // Runs before the moves below, which empty both values. Errors other than JsonError pass
        // through unchanged.
        ConfigBuilder::trialBuild(profile, secret);
    } catch (const json::JsonError&) {
        // Only a text the engine document cannot hold gets here; it is the node's fault.
        refuse(Case::invalidProfile);
    }
    return ImportedNode{std::move(profile), std::move(secret), std::nullopt};
}

}  // namespace

ImportedNode vless(std::string_view link) {
    const std::optional<UrlComponents> url = url::parse(link);
    // The user part carries the node's secret, so it is required, as are host and port; a password
    // part is refused.
    if (!url || !url->user || url->password || !url->host || !url->port) refuse(Case::invalidURL);
    if (url->path != "" && url->path != "/") refuse(Case::invalidURL);

    const VlessItems fields(*url);
    if (fields.string("encryption", "none") != "none") refuse(Case::unsupportedOptions);
    if (fields.string("headerType", "none") != "none") refuse(Case::unsupportedOptions);
    const std::string security = fields.string("security", "none");
    if (security != "none" && security != "tls") refuse(Case::unsupportedOptions);

    ProtocolOptions options(security == "tls");
    const std::string serverName = fields.string("sni");
    options.alpn = list(fields.string("alpn"));
    // Path, host and service name are passed on whatever the type is, so "type=tcp&path=/x" is
    // refused there rather than losing its path.
    options.transport = transportOptions(fields.string("type", "tcp"), fields.string("path"),
                                         fields.string("host"), fields.string("serviceName"));
    options.flow = nonEmpty(fields.string("flow"));
    // An empty value is kept as given here, while an empty flow counts as absent.
    if (fields.has("packetEncoding")) options.packetEncoding = fields.string("packetEncoding");

    NodeProfile node;
    node.id = Uuid::random();
    node.kind = ProxyKind::vless;
    node.host = *url->hostWithoutBrackets();
    // The fragment names the node; when it is missing or empty the host is used, so node.host must
    // be set first.
    node.name = url->fragment && !url->fragment->empty() ? *url->fragment : node.host;
    node.port = *url->port;
    node.serverName = nonEmpty(serverName);
    node.options = std::move(options);
    return checked(std::move(node), *url->user);
}

ImportedNode vmess(std::string_view payload) {
    // Converting the URL-safe alphabet first lets one strict decoder handle both spellings.
    const std::optional<std::string> bytes = base64::decodeStrict(base64::normalizedFromURLSafe(payload));
    if (!bytes) refuse(Case::invalidURL);
    json::Json object;
    try {
        // With a repeated key one of the two values would have to win unnoticed, so the link is
        // refused as malformed.
        object = json::parse(*bytes, {.duplicateKeys = json::DuplicateKeys::refuse});
    } catch (const json::JsonError&) {
        refuse(Case::invalidURL);
    }
    if (!object.is_object()) refuse(Case::invalidURL);
    for (const auto& item : object.items())
        if (!isOneOf(item.key(), vmessKeys)) refuse(Case::unsupportedOptions);

    const ImportFields fields(object);
    const std::string version = fields.string("v");
    if (!version.empty() && version != "2") refuse(Case::unsupportedOptions);
    // In this format "net" selects the transport and "type" is a separate setting, unlike in vless
    // links; just "none" is accepted for it.
    if (fields.string("type", "none") != "none") refuse(Case::unsupportedOptions);
    const std::string tls = fields.string("tls");
    // Empty text and "none" both mean no TLS; any other word except "tls" is refused rather than
    // read as off.
    if (!tls.empty() && tls != "none" && tls != "tls") refuse(Case::unsupportedOptions);

    ProtocolOptions options(tls == "tls");
    options.security = fields.string("scy", "auto");
    options.alterID = fields.integer("aid", 0);
    options.alpn = list(fields.string("alpn"));
    const std::string network = fields.string("net", "tcp");
    const std::string path = fields.string("path");
    const std::string host = fields.string("host");
    // gRPC links carry the service name in "path".
    options.transport = network == "grpc" ? transportOptions(network, {}, host, path)
                                          : transportOptions(network, path, host, {});

    NodeProfile node;
    node.id = Uuid::random();
    node.kind = ProxyKind::vmess;
    node.host = fields.string("add");
    node.serverName = nonEmpty(fields.string("sni"));
    // The host stands in for a missing name, so this must follow the assignment of node.host.
    node.name = fields.string("ps", node.host);
    node.port = fields.integer("port");
    node.options = std::move(options);
    return checked(std::move(node), fields.string("id"));
}

// checked takes its arguments by value and moves from them, so the caller's profile and secret are
// copied and stay intact.
ImportedNode validated(const NodeProfile& profile, const std::string& secret) {
    return checked(profile, secret);
}

// "h2,http/1.1" gives two entries and empty text gives none. A trailing comma, as in "h2,", leaves
// an empty last entry, which is refused.
std::vector<std::string> list(std::string_view text) {
    std::vector<std::string> entries;
    if (text.empty()) return entries;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma the position is npos, and substr then takes the rest of the text as the
        // last entry.
        const std::string_view entry = text.substr(0, comma);
        // TLS stores the length of an ALPN name in one byte, hence the limit of 255.
        if (entry.empty() || entry.size() > 255 || unicode::containsWhiteSpace(entry))
            refuse(Case::invalidProfile);
        entries.emplace_back(entry);
        if (comma == std::string_view::npos) return entries;
        text.remove_prefix(comma + 1);
    }
}

std::optional<TransportOptions> transportOptions(std::string_view type, std::string_view path,
                                                 std::string_view host, std::string_view service) {
    // Plain tcp needs no transport block, but only when nothing else was given with it.
    if (type == "tcp" && path.empty() && host.empty() && service.empty()) return std::nullopt;
    TransportOptions transport;
    transport.type = std::string(type);
    if (type == "ws" && service.empty()) {
        // An empty path becomes "/", and an empty host adds no header at all.
        transport.path = path.empty() ? std::string("/") : std::string(path);
        if (!host.empty())
            transport.headers = std::map<std::string, std::string>{{"Host", std::string(host)}};
        return transport;
    }
    if (type == "grpc" && path.empty() && host.empty()) {
        transport.serviceName = std::string(service);
        return transport;
    }
    // Reached by an unknown type and by a known one with a field it cannot hold, such as grpc with
    // a host or ws with a service name.
    refuse(Case::unsupportedOptions);
}

}  // namespace clientcore::ExtendedNodeImporter
