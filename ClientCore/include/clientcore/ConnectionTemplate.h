#pragma once
// Ready-made node settings of any kind that the managed service assigns, without the user's
// credentials. The list comes from the network, so decoding is strict: exact key sets, field
// limits, kind/field consistency and a trial node check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Errors.h"
#include "clientcore/Models.h"
#include "clientcore/support/Json.h"

namespace clientcore {

struct ConnectionTemplate {
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::string name;
    ProxyKind kind = ProxyKind::shadowsocks;
    std::string host;
    std::int64_t port = 0;
    bool auth = false;
    std::string method;
    std::string serverName;
    std::optional<ProtocolOptions> options;
    std::string authGroup;
    std::string serverPin;
    std::string testURL;

    // One template object with all thirteen keys. Throws ClientCoreError invalidProfile for a
    // key set or field rule broken, the trial node check's error unchanged, or json::JsonError
    // for a value of the wrong type or an unknown kind.
    static ConnectionTemplate fromJson(const json::Json& object);
    // A response body {"items": [...]}, at most 131,072 bytes and 200 templates with unique
    // ids; the order is kept. Throws as fromJson, or json::JsonError for malformed JSON.
    static std::vector<ConnectionTemplate> decodeResponse(std::string_view body);
    // Compact JSON with the thirteen keys in field order; absent options as null.
    std::string encode() const;

    // The gateway of host and port; always present for a decoded template.
    std::optional<EnterpriseGateway> gateway() const;
    // authGroup, serverPin and testURL, each absent when empty.
    EnterpriseOptions enterpriseOptions() const;
    // A new node (fresh id, no upstream) from this template; `username` is kept only for a
    // gateway or an authenticating SOCKS5 template.
    NodeProfile profile(const std::optional<std::string>& username) const;

    friend bool operator==(const ConnectionTemplate& a, const ConnectionTemplate& b);
};

}  // namespace clientcore
