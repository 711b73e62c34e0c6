#include "clientcore/ClashImporter.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include "clientcore/ExtendedNodeImporter.h"
#include "clientcore/ImportFields.h"
#include "clientcore/Plugins.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"
#include "import/YamlDocument.h"

namespace clientcore::ClashImporter {
namespace {

using json::Json;

SubscriptionError invalidContent() { return SubscriptionError(SubscriptionError::Case::invalidContent); }

// Any refusal of one entry; parse reports it as invalid content.
struct EntryRefused {};

enum TypeBit : unsigned { ss = 1, socks5 = 2, trojan = 4, vless = 8, vmess = 16, all = 31 };

struct ClashType {
    std::string_view name;
    TypeBit bit;
    ProxyKind kind;
};

constexpr std::array<ClashType, 5> types{{{"ss", ss, ProxyKind::shadowsocks},
                                          {"socks5", socks5, ProxyKind::socks},
                                          {"trojan", trojan, ProxyKind::trojan},
                                          {"vless", vless, ProxyKind::vless},
                                          {"vmess", vmess, ProxyKind::vmess}}};

struct AcceptedKey {
    std::string_view name;
    unsigned types;
};

constexpr unsigned tlsTypes = trojan | vless | vmess;
constexpr std::array<AcceptedKey, 22> acceptedKeys{{
    {"name", all},
    {"type", all},
    {"server", all},
    {"port", all},
    {"udp", all},
    {"cipher", ss | vmess},
    {"password", ss | socks5 | trojan},
    {"plugin", ss},
    {"plugin-opts", ss},
    {"username", socks5},
    {"sni", trojan},
    {"uuid", vless | vmess},
    {"flow", vless},
    {"packet-encoding", vless | vmess},
    {"alterId", vmess},
    {"tls", tlsTypes},
    {"servername", tlsTypes},
    {"skip-cert-verify", tlsTypes},
    {"alpn", tlsTypes},
    {"network", tlsTypes},
    {"ws-opts", tlsTypes},
    {"grpc-opts", tlsTypes},
}};

bool accepted(std::string_view key, TypeBit type) {
    for (const AcceptedKey& candidate : acceptedKeys) {
        if (candidate.name == key) return (candidate.types & type) != 0;
    }
    return false;
}

// A YAML node to a plain value: scalars stay text whatever they look like; mapping keys
// must be unique scalars other than the merge key.
// The tree is consumed: scalar texts move into the plain values.
Json object(yaml::Node& node) {
    switch (node.kind) {
        case yaml::Node::Kind::scalar:
            return Json(std::move(node.text));
        case yaml::Node::Kind::sequence: {
            Json list = Json::array();
            list.get_ref<Json::array_t&>().reserve(node.children.size());
            for (yaml::Node& child : node.children) list.push_back(object(child));
            return list;
        }
        case yaml::Node::Kind::mapping: {
            Json map = Json::object();
            std::unordered_set<std::string_view> seen;
            seen.reserve(node.children.size() / 2);
            for (std::size_t i = 0; i + 1 < node.children.size(); i += 2) {
                const yaml::Node& key = node.children[i];
                if (key.kind != yaml::Node::Kind::scalar || key.text == "<<") throw invalidContent();
                if (!seen.insert(key.text).second) throw invalidContent();
                map.emplace(key.text, object(node.children[i + 1]));
            }
            return map;
        }
        case yaml::Node::Kind::alias:
            break;
    }
    throw invalidContent();
}

const ClashType& clashType(const ImportFields& entry) {
    const std::string name = entry.string("type");
    for (const ClashType& type : types) {
        if (type.name == name) return type;
    }
    throw EntryRefused{};
}

std::vector<std::string> alpnList(const ImportFields& entry) {
    std::vector<std::string> alpn;
    if (!entry.has("alpn")) return alpn;
    const Json& value = entry.value().at("alpn");
    if (!value.is_array()) throw EntryRefused{};
    for (const Json& item : value) {
        if (!item.is_string()) throw EntryRefused{};
        alpn.push_back(item.get<std::string>());
    }
    return alpn;
}

// The Clash transport keys. Unlike the share-link rule, an explicitly empty ws path stays
// empty and a Host header given as empty text is kept, because Clash writes both out.
std::optional<TransportOptions> transport(const ImportFields& entry) {
    const std::string network = entry.string("network", "tcp");
    if (network == "tcp") {
        if (entry.has("ws-opts") || entry.has("grpc-opts")) throw EntryRefused{};
        return std::nullopt;
    }
    if (network == "ws") {
        if (entry.has("grpc-opts")) throw EntryRefused{};
        const ImportFields options = entry.object("ws-opts");
        for (const auto& item : options.value().items()) {
            if (item.key() != "path" && item.key() != "headers") throw EntryRefused{};
        }
        const ImportFields headers = options.object("headers");
        TransportOptions result;
        result.type = "ws";
        result.path = options.string("path", "/");
        if (headers.value().size() > 1) throw EntryRefused{};
        if (!headers.value().empty()) {
            const std::string& key = headers.value().begin().key();
            if (unicode::asciiLowercased(key) != "host") throw EntryRefused{};
            result.headers = std::map<std::string, std::string>{{"Host", headers.string(key)}};
        }
        return result;
    }
    if (network == "grpc") {
        if (entry.has("ws-opts")) throw EntryRefused{};
        const ImportFields options = entry.object("grpc-opts");
        for (const auto& item : options.value().items()) {
            if (item.key() != "grpc-service-name") throw EntryRefused{};
        }
        TransportOptions result;
        result.type = "grpc";
        result.serviceName = options.string("grpc-service-name");
        return result;
    }
    throw EntryRefused{};
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// "plugin-opts" values arrive as text (or a list or map, which the codec refuses by key);
// the codec reads "true"/"false" and, for on/off flags, "1"/"0" as truth values.
ClashOptions pluginOptions(const ImportFields& options) {
    ClashOptions result;
    for (const auto& item : options.value().items()) {
        if (item.value().is_string()) {
            result.emplace(item.key(), item.value().get<std::string>());
        } else {
            result.emplace(item.key(), ClashOtherValue{});
        }
    }
    return result;
}

ImportedNode node(const Json& value) {
    const ImportFields entry(value);
    const ClashType& type = clashType(entry);
    for (const auto& item : value.items()) {
        if (!accepted(item.key(), type.bit)) throw EntryRefused{};
    }
    if (entry.boolean("skip-cert-verify", false)) throw EntryRefused{};

    ProtocolOptions options(entry.boolean("tls", type.kind == ProxyKind::trojan));
    if (entry.has("udp")) options.udp = entry.boolean("udp", false);
    options.alpn = alpnList(entry);
    if (type.kind == ProxyKind::vmess) {
        options.security = entry.string("cipher", "auto");
        options.alterID = entry.integer("alterId", 0);
    }
    options.flow = nonEmpty(entry.string("flow"));
    if (entry.has("packet-encoding")) options.packetEncoding = entry.string("packet-encoding");
    options.transport = transport(entry);

    const std::string serverName = entry.string("servername");
    const std::string sni = entry.string("sni", serverName);
    if (entry.has("servername") && entry.has("sni") && sni != serverName) throw EntryRefused{};

    NodeProfile profile;
    profile.id = Uuid::random();
    profile.name = entry.string("name");
    profile.kind = type.kind;
    profile.host = entry.string("server");
    profile.port = entry.integer("port");
    profile.username = nonEmpty(entry.string("username"));
    if (type.kind == ProxyKind::shadowsocks) profile.method = entry.string("cipher");
    profile.serverName = nonEmpty(sni);

    std::optional<std::string> pluginSecret;
    if (type.kind == ProxyKind::shadowsocks && entry.has("plugin")) {
        PluginParseResult plugin =
            PluginCodec::parse(entry.string("plugin"), pluginOptions(entry.object("plugin-opts")));
        options.plugin = std::move(plugin.plugin);
        pluginSecret = std::move(plugin.secret);
    }
    profile.options = std::move(options);

    const bool uuidSecret = type.kind == ProxyKind::vless || type.kind == ProxyKind::vmess;
    ImportedNode imported =
        ExtendedNodeImporter::validated(profile, entry.string(uuidSecret ? "uuid" : "password"));
    imported.pluginSecret = std::move(pluginSecret);
    return imported;
}

std::vector<ImportedNode> nodes(std::string_view text) {
    yaml::Node tree = yaml::load(yaml::preflight(text));
    const Json root = object(tree);
    if (!root.is_object()) throw invalidContent();
    const auto proxies = root.find("proxies");
    if (proxies == root.end() || !proxies->is_array()) throw invalidContent();
    for (const Json& entry : *proxies) {
        if (!entry.is_object()) throw invalidContent();
    }
    if (proxies->empty()) throw invalidContent();
    if (proxies->size() > maxEntries) throw SubscriptionError(SubscriptionError::Case::tooManyNodes);
    std::vector<ImportedNode> result;
    result.reserve(proxies->size());
    for (const Json& entry : *proxies) result.push_back(node(entry));
    return result;
}

}  // namespace

std::vector<ImportedNode> parse(std::string_view text) {
    // The subscription parser already holds content to this size; a direct caller is bounded too.
    if (text.size() > SubscriptionParser::maxBytes)
        throw SubscriptionError(SubscriptionError::Case::tooLarge);
    try {
        return nodes(text);
    } catch (const SubscriptionError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const EntryRefused&) {
        throw invalidContent();
    } catch (const std::exception&) {
        // Field reads, the plugin codec and the trial build: their causes are not shown.
        throw invalidContent();
    }
}

}  // namespace clientcore::ClashImporter
