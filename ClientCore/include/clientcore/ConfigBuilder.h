#pragma once
// The tunnel engine's JSON configuration, made from a profile. The text holds node secrets:
// callers use it as a check or hand it to the engine, and never log, store or show it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/DNSServerSpec.h"
#include "clientcore/Models.h"
#include "clientcore/support/Json.h"

namespace clientcore::ConfigBuilder {

// Node identifier -> secret (password, or the user UUID of VLESS/VMess). May throw; the
// build passes its error on unchanged.
using SecretLookup = std::function<std::string(const Uuid& nodeID)>;
// Node identifier -> Shadowsocks plugin secret, absent when there is none.
using PluginSecretLookup = std::function<std::optional<std::string>(const Uuid& nodeID)>;

// Connectivity-check page the engine's URL tests request; it answers 204 No Content.
inline constexpr std::string_view urlTestURL = "https://www.gstatic.com/generate_204";

// What the engine takes its traffic from: the packet tunnel, or a mixed proxy listening on
// 127.0.0.1 at the mixed port.
enum class Inbound { tun, mixed };

// The whole profile's configuration: compact JSON, keys sorted at every level. Throws
// ClientCoreError, the lookup's error, the plugin codec's error or json::JsonError.
std::string build(const ProfileSnapshot& snapshot, const SecretLookup& secret,
                  const PluginSecretLookup& pluginSecret, Inbound inbound, std::int64_t mixedPort,
                  const std::optional<std::filesystem::path>& ruleSetDirectory);

// One node alone (its upstream ignored) with the given secret and settings.
std::string build(const NodeProfile& profile, const std::string& secret, const ClientSettings& settings,
                  Inbound inbound, std::int64_t mixedPort);

// The trial build of a node: every check of build(profile, secret, settings, Inbound::tun,
// 2080) in the same order, with the same errors, without keeping the document (with the
// default settings, without writing it at all).
void trialBuild(const NodeProfile& profile, const std::string& secret, const ClientSettings& settings = {});

// The identifiers of the nodes a connection needs, in build order: each base node followed by
// its upstream nodes nearest first, every node once. Throws ClientCoreError(invalidProfile).
// Identifiers only: at 100,000 members copies of the nodes would take some 50 MB.
std::vector<Uuid> requiredNodeIDs(const ProfileSnapshot& snapshot);

// "node-" + the lower-case identifier.
std::string nodeTag(const Uuid& id);

// The outbound of a validated node without plugin and detour. Throws invalidProfile when
// the secret does not fit the node's kind, and for a gateway; json::JsonError when a text
// in it is not UTF-8 (the document could not be written with it).
json::Json nodeOutbound(const NodeProfile& node, const std::string& secret, std::string tag);

// The SSL-VPN endpoint of a validated gateway node, tagged "proxy". Throws json::JsonError
// when a text in it is not UTF-8.
json::Json fortinetEndpoint(const NodeProfile& node, const std::string& secret);

// One DNS server object. Throws json::JsonError when a text in it is not UTF-8.
json::Json dnsServer(const DNSServerSpec& spec, const std::string& tag,
                     const std::optional<std::string>& detour);

}  // namespace clientcore::ConfigBuilder
