#pragma once
// SSL-VPN gateway addresses in one normalised form, so two spellings of the same gateway
// compare equal, and the eight-field gateway template read strictly from JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"
#include "clientcore/support/Json.h"

namespace clientcore {

class EnterpriseGateway {
   public:
    // Host as given (not trimmed): an IP literal or a domain name; IPv6 is stored in its
    // canonical text, anything else lower-cased. Throws ClientCoreError invalidProfile for a
    // bad host or a port outside 1...65535.
    EnterpriseGateway(std::string_view host, std::int64_t port);

    // One line of user text: "host", "host:port", "[v6]", "[v6]:port", a bare IPv6 literal,
    // or any of the host forms after "https://" with at most one trailing "/". Throws
    // invalidURL for malformed text or port, invalidProfile for a bad host.
    static EnterpriseGateway parse(std::string_view text);

    // Never in brackets.
    const std::string& host() const noexcept { return host_; }
    std::int64_t port() const noexcept { return port_; }
    // The host (bracketed when IPv6), then ":port" unless the port is 443.
    std::string displayAddress() const;

    friend bool operator==(const EnterpriseGateway&, const EnterpriseGateway&) = default;

   private:
    std::string host_;
    std::int64_t port_;
};

// One key a JSON object actually holds: its text, and its value as an integer when the text
// is one.
struct EnterpriseJSONKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    explicit EnterpriseJSONKey(std::string stringValue);
    // The keys of `object` (a JSON object), each once.
    static std::vector<EnterpriseJSONKey> keysOf(const json::Json& object);
};

struct EnterpriseTemplate {
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::string name;
    std::string host;
    std::int64_t port = 0;
    std::string authGroup;
    std::string serverPin;
    std::string testURL;

    // Strict decoding of one template object: exact key set, field limits and a trial
    // gateway node check. Throws ClientCoreError (invalidProfile, or the node check's error)
    // or json::JsonError for a value of the wrong type.
    static EnterpriseTemplate fromJson(const json::Json& object);
    // A response body {"items": [...]}, at most 131,072 bytes and 200 templates with unique
    // ids; the order is kept. Throws as fromJson, or json::JsonError for malformed JSON.
    static std::vector<EnterpriseTemplate> decodeResponse(std::string_view body);
    // Compact JSON with the eight keys in field order.
    std::string encode() const;

    // The gateway of host and port; always present for a decoded template.
    std::optional<EnterpriseGateway> gateway() const;
    // authGroup, serverPin and testURL, each absent when empty.
    EnterpriseOptions enterpriseOptions() const;

    friend bool operator==(const EnterpriseTemplate& a, const EnterpriseTemplate& b);
};

}  // namespace clientcore
