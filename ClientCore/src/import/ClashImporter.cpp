/*
 * Turns a Clash YAML document into imported nodes, all or nothing. parse bounds the size and hands
 * over to nodes, which parses the YAML, checks every mapping, finds the "proxies" list and
 * converts its entries one by one. node reads an entry through EntryFields, a view into the parsed
 * tree, after a table has decided which keys its type may carry, and ends with a trial build.
 * Document faults are thrown as SubscriptionError and entry faults as EntryRefused, which parse
 * turns into invalid content.
 */
#include "clientcore/ClashImporter.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "clientcore/ConfigBuilder.h"
#include "clientcore/Plugins.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Unicode.h"
#include "import/YamlDocument.h"

namespace clientcore::ClashImporter {
namespace {

SubscriptionError invalidContent() { return SubscriptionError(SubscriptionError::Case::invalidContent); }

// Any refusal of one entry; parse reports it as invalid content.
struct EntryRefused {};

// One bit per type lets a key list several types in one number. all is the sum 1 + 2 + 4 + 8 + 16,
// so a further type needs the next bit and a larger all.
enum TypeBit : unsigned { ss = 1, socks5 = 2, trojan = 4, vless = 8, vmess = 16, all = 31 };

struct ClashType {
    std::string_view name;
    TypeBit bit;
    ProxyKind kind;
};

// Names are matched exactly, so "SS" is not a known type.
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
// A key passes when its mask shares a bit with the entry's type. "cipher" has 1 | 16 = 17, so
// vmess (16) may carry it, while for trojan 17 & 4 is 0 and the entry is refused.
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

// The first row with the name decides, so a key must have a single row with all its types
// combined.
bool accepted(std::string_view key, TypeBit type) {
    for (const AcceptedKey& candidate : acceptedKeys) {
        if (candidate.name == key) return (candidate.types & type) != 0;
    }
    return false;
}

using yaml::Node;

// Every mapping of the document has unique scalar keys other than the merge key: any other
// document is refused whole, whatever part of it the entries are in.
void checkMappings(const Node& node) {
    // Aliases are refused wherever they stand, so later code never has to resolve one.
    if (node.kind == Node::Kind::alias) throw invalidContent();
    if (node.kind == Node::Kind::mapping) {
        // children holds key and value in turn, so the even positions are keys.
        const std::size_t pairs = node.children.size() / 2;
        // Small mappings, nearly all of them, compare their keys directly.
        constexpr std::size_t fewKeys = 16;
        // The views point into the nodes' own text, which outlives this set.
        std::unordered_set<std::string_view> seen;
        if (pairs > fewKeys) seen.reserve(pairs);
        for (std::size_t i = 0; i + 1 < node.children.size(); i += 2) {
            const Node& key = node.children[i];
            // Later lookups compare only the text of a key, which is enough because keys of
            // another kind stop here. The merge key would pull in pairs that those lookups do not
            // see.
            if (key.kind != Node::Kind::scalar || key.text == "<<") throw invalidContent();
            if (pairs > fewKeys) {
                if (!seen.insert(key.text).second) throw invalidContent();
            } else {
                // With 16 keys this costs at most 16 * 15 / 2 = 120 comparisons and no allocation;
                // larger mappings use the set so that the cost does not grow with the square of
                // their size.
                for (std::size_t j = 0; j < i; j += 2) {
                    if (node.children[j].text == key.text) throw invalidContent();
                }
            }
        }
    }
    for (const Node& child : node.children) checkMappings(child);
}

// Typed reads over one entry's mapping, every scalar read as text, as ImportFields reads the
// same entry as plain values. Every fault refuses the entry.
class EntryFields {
   public:
    explicit EntryFields(const Node& map) : map_(&map) {
        if (map.kind != Node::Kind::mapping) throw EntryRefused{};
    }

    // Returns the first match, which is the only one because checkMappings has refused repeated
    // keys. Null means absent, so a key with an empty value still counts as present.
    const Node* find(std::string_view key) const {
        for (std::size_t i = 0; i + 1 < map_->children.size(); i += 2) {
            if (map_->children[i].text == key) return &map_->children[i + 1];
        }
        return nullptr;
    }
    bool has(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return map_->children.size() / 2; }
    // Pair 1 has its key at index 2 and its value at index 3; the caller keeps pair below size().
    const std::string& keyAt(std::size_t pair) const { return map_->children[2 * pair].text; }
    const Node& valueAt(std::size_t pair) const { return map_->children[2 * pair + 1]; }

    // The fallback stands in for an absent key only. An empty value stays empty, so an empty
    // "network" does not become "tcp" and is refused by transport.
    std::string string(std::string_view key, std::string_view fallback = {}) const {
        const Node* value = find(key);
        if (value == nullptr) return std::string(fallback);
        if (value->kind != Node::Kind::scalar) throw EntryRefused{};
        return value->text;
    }
    // Without a fallback the key is required. Only digits are taken, so "-1", "+5" and empty text
    // are refused, as is a number beyond 64 bits; "0443" reads as 443.
    std::int64_t integer(std::string_view key, std::optional<std::int64_t> fallback = std::nullopt) const {
        const Node* value = find(key);
        if (value == nullptr) {
            if (!fallback) throw EntryRefused{};
            return *fallback;
        }
        if (value->kind != Node::Kind::scalar || value->text.empty()) throw EntryRefused{};
        const std::string& text = value->text;
        for (const char c : text)
            if (c < '0' || c > '9') throw EntryRefused{};
        std::int64_t result = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
        if (error != std::errc() || end != text.data() + text.size()) throw EntryRefused{};
        return result;
    }
    // "TRUE" and "1" both read as true; other words such as "yes" refuse the entry instead of
    // falling back.
    bool boolean(std::string_view key, bool fallback) const {
        const Node* value = find(key);
        if (value == nullptr) return fallback;
        if (value->kind != Node::Kind::scalar) throw EntryRefused{};
        const std::string text = unicode::asciiLowercased(value->text);
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
        throw EntryRefused{};
    }
    // The nested mapping, or an empty one when the key is absent.
    EntryFields object(std::string_view key) const {
        // Static because the returned view keeps a pointer to it; a local node would be gone by
        // the time the caller reads.
        static const Node emptyMap{Node::Kind::mapping, {}, {}};
        const Node* value = find(key);
        if (value == nullptr) return EntryFields(emptyMap);
        if (value->kind != Node::Kind::mapping) throw EntryRefused{};
        return EntryFields(*value);
    }

   private:
    // Not owned. The tree must outlive the view, which holds because nodes keeps the root until
    // the last entry is converted.
    const Node* map_;
};

// An absent "type" reads as empty text, matches no row and is refused. The reference stays valid
// because the table is static.
const ClashType& clashType(const EntryFields& entry) {
    const std::string name = entry.string("type");
    for (const ClashType& type : types) {
        if (type.name == name) return type;
    }
    throw EntryRefused{};
}

// An absent key and an empty sequence both give an empty list, but a single scalar such as "alpn:
// h2" is refused.
std::vector<std::string> alpnList(const EntryFields& entry) {
    std::vector<std::string> alpn;
    const Node* value = entry.find("alpn");
    if (value == nullptr) return alpn;
    if (value->kind != Node::Kind::sequence) throw EntryRefused{};
    alpn.reserve(value->children.size());
    for (const Node& item : value->children) {
        if (item.kind != Node::Kind::scalar) throw EntryRefused{};
        alpn.push_back(item.text);
    }
    return alpn;
}

// The Clash transport keys. Unlike the share-link rule, an explicitly empty ws path stays
// empty and a Host header given as empty text is kept, because Clash writes both out.
std::optional<TransportOptions> transport(const EntryFields& entry) {
    const std::string network = entry.string("network", "tcp");
    if (network == "tcp") {
        // Options for a transport that is not selected refuse the entry rather than being ignored;
        // the ws and grpc branches do the same.
        if (entry.has("ws-opts") || entry.has("grpc-opts")) throw EntryRefused{};
        return std::nullopt;
    }
    if (network == "ws") {
        if (entry.has("grpc-opts")) throw EntryRefused{};
        // Absent options read as an empty mapping, so a bare "network: ws" gives path "/" and no
        // headers.
        const EntryFields options = entry.object("ws-opts");
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options.keyAt(i) != "path" && options.keyAt(i) != "headers") throw EntryRefused{};
        }
        const EntryFields headers = options.object("headers");
        TransportOptions result;
        result.type = "ws";
        result.path = options.string("path", "/");
        if (headers.size() > 1) throw EntryRefused{};
        if (headers.size() == 1) {
            const std::string& key = headers.keyAt(0);
            if (unicode::asciiLowercased(key) != "host") throw EntryRefused{};
            // The value is looked up under the spelling found in the entry, since find is
            // case-sensitive, but stored as "Host". An entry with "host: a.example" thus yields
            // Host = a.example.
            result.headers = std::map<std::string, std::string>{{"Host", headers.string(key)}};
        }
        return result;
    }
    if (network == "grpc") {
        if (entry.has("ws-opts")) throw EntryRefused{};
        const EntryFields options = entry.object("grpc-opts");
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options.keyAt(i) != "grpc-service-name") throw EntryRefused{};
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
ClashOptions pluginOptions(const EntryFields& options) {
    ClashOptions result;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Node& value = options.valueAt(i);
        if (value.kind == Node::Kind::scalar) {
            result.emplace(options.keyAt(i), value.text);
        } else {
            result.emplace(options.keyAt(i), ClashOtherValue{});
        }
    }
    return result;
}

// Builds the profile, its secret and an optional plugin secret from one entry. The type comes
// first because the key check, the TLS default and the choice of secret depend on it.
ImportedNode node(const Node& value) {
    const EntryFields entry(value);
    const ClashType& type = clashType(entry);
    // Running this check first lets the reads below ask for a key whatever the type is: a "flow"
    // on an ss entry is refused here, so that later read can only find nothing.
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (!accepted(entry.keyAt(i), type.bit)) throw EntryRefused{};
    }
    // An explicit false is accepted, while true refuses the entry.
    if (entry.boolean("skip-cert-verify", false)) throw EntryRefused{};

    // Without a "tls" key, TLS is on for trojan and off for the other types.
    ProtocolOptions options(entry.boolean("tls", type.kind == ProxyKind::trojan));
    // Set only when the entry gives the key, so otherwise the default of ProtocolOptions stands.
    if (entry.has("udp")) options.udp = entry.boolean("udp", false);
    options.alpn = alpnList(entry);
    // "cipher" serves two types: vmess keeps it as security here, shadowsocks as method below.
    if (type.kind == ProxyKind::vmess) {
        options.security = entry.string("cipher", "auto");
        options.alterID = entry.integer("alterId", 0);
    }
    options.flow = nonEmpty(entry.string("flow"));
    if (entry.has("packet-encoding")) options.packetEncoding = entry.string("packet-encoding");
    options.transport = transport(entry);

    const std::string serverName = entry.string("servername");
    // "servername" fills in for an absent "sni". Only trojan accepts both, and then they must
    // agree: "a" and "a" pass, "a" and "b" are refused, and so is an empty "sni" beside a filled
    // "servername".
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
        // The plugin's secret is kept apart from the options and returned as its own field.
        pluginSecret = std::move(plugin.secret);
    }
    profile.options = std::move(options);

    const bool uuidSecret = type.kind == ProxyKind::vless || type.kind == ProxyKind::vmess;
    std::string secret = entry.string(uuidSecret ? "uuid" : "password");
    // Must run before the moves in the return below, which empty profile and secret. A throw here
    // refuses the entry.
    ConfigBuilder::trialBuild(profile, secret);
    return ImportedNode{std::move(profile), std::move(secret), std::move(pluginSecret)};
}

std::vector<ImportedNode> nodes(std::string_view text) {
    const Node root = yaml::parse(text);
    // Must come before the first lookup, because find trusts that keys are scalars and unique.
    checkMappings(root);
    if (root.kind != Node::Kind::mapping) throw invalidContent();
    const Node* proxies = EntryFields(root).find("proxies");
    if (proxies == nullptr || proxies->kind != Node::Kind::sequence) throw invalidContent();
    // The shape of every entry and the count are checked before any node is built, so a list that
    // is too long costs no trial builds.
    for (const Node& entry : proxies->children) {
        if (entry.kind != Node::Kind::mapping) throw invalidContent();
    }
    if (proxies->children.empty()) throw invalidContent();
    if (proxies->children.size() > maxEntries) throw SubscriptionError(SubscriptionError::Case::tooManyNodes);
    std::vector<ImportedNode> result;
    result.reserve(proxies->children.size());
    for (const Node& entry : proxies->children) result.push_back(node(entry));
    return result;
}

}  // namespace

std::vector<ImportedNode> parse(std::string_view text) {
    // The subscription parser already holds content to this size; a direct caller is bounded too.
    if (text.size() > SubscriptionParser::maxBytes)
        throw SubscriptionError(SubscriptionError::Case::tooLarge);
    // The order of the handlers matters. SubscriptionError passes through so that tooManyNodes
    // keeps its meaning, and bad_alloc has its own clause because the std::exception handler would
    // report it as bad content. EntryRefused does not derive from std::exception and so needs its
    // own clause too.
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
