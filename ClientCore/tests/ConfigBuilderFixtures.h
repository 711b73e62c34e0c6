/*
 * Turns a ProfileSnapshot into a parsed configuration: selecting makes the snapshot, Secrets
 * supplies the two lookups, and buildDocument passes both to ConfigBuilder::build and parses the
 * text. The outbound helpers then pick tags or single outbounds from the result.
 */
#pragma once
// Builds engine configurations for tests and reads them back as JSON, so expectations compare
// parsed values rather than bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ValidationFixtures.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/support/Json.h"

namespace clientcore::testing {

inline json::Json parsedJson(const std::string& text) { return json::parse(text); }

// Secrets by node; a node without an entry gets "secret".
struct Secrets {
    std::map<Uuid, std::string> byNode;
    std::map<Uuid, std::string> pluginByNode;

    // The returned function keeps a pointer to this object, so the Secrets must outlive it. The
    // default argument of buildDocument lives until that call is over, which is long enough.
    ConfigBuilder::SecretLookup lookup() const {
        return [this](const Uuid& id) {
            const auto found = byNode.find(id);
            return found == byNode.end() ? std::string("secret") : found->second;
        };
    }
    ConfigBuilder::PluginSecretLookup pluginLookup() const {
        // The return type is spelled out because the two returns differ in type. A missing entry
        // gives nullopt, not a default secret.
        return [this](const Uuid& id) -> std::optional<std::string> {
            const auto found = pluginByNode.find(id);
            if (found == pluginByNode.end()) return std::nullopt;
            return found->second;
        };
    }
};

inline json::Json buildDocument(const ProfileSnapshot& snapshot, const Secrets& secrets = {},
                                ConfigBuilder::Inbound inbound = ConfigBuilder::Inbound::tun,
                                std::int64_t mixedPort = 2080,
                                const std::optional<std::filesystem::path>& ruleSetDirectory = std::nullopt) {
    return parsedJson(ConfigBuilder::build(snapshot, secrets.lookup(), secrets.pluginLookup(), inbound,
                                           mixedPort, ruleSetDirectory));
}

inline ProfileSnapshot selecting(const std::vector<NodeProfile>& nodes, std::size_t selected = 0) {
    ProfileSnapshot snapshot;
    snapshot.nodes = nodes;
    // An index past the end throws here instead of selecting nothing.
    snapshot.selectedID = nodes.at(selected).id;
    return snapshot;
}

inline json::Json outboundTagged(const json::Json& document, const std::string& tag) {
    for (const json::Json& outbound : document.at("outbounds")) {
        if (outbound.at("tag") == tag) return outbound;
    }
    // The failure is only recorded, so the caller continues with an empty value.
    ADD_FAILURE() << "no outbound " << tag;
    return {};
}

inline std::vector<std::string> outboundTags(const json::Json& document) {
    std::vector<std::string> tags;
    for (const json::Json& outbound : document.at("outbounds")) tags.push_back(outbound.at("tag"));
    return tags;
}

inline std::string lowerTag(const NodeProfile& node) { return "node-" + node.id.lowerText(); }

}  // namespace clientcore::testing
