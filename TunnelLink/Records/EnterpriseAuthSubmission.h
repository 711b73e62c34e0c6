#pragma once
// The user's answers to a gateway question, sent to the tunnel as the "enterprise-auth-v1"
// command. Written by the application, read by the tunnel.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Records/ProviderMessages.h"
#include "clientcore/TunnelJson.h"

namespace tavorin {

struct EnterpriseAuthSubmission {
    // Always "enterprise-auth-v1"; the reader sets it whatever the datum holds.
    std::string command{TunnelMessages::enterpriseAuth};
    std::string challengeID;
    std::map<std::string, std::string> values;  // answer by field key

    static std::optional<EnterpriseAuthSubmission> decode(std::string_view datum);
    static EnterpriseAuthSubmission fromJson(const clientcore::json::Json& value);  // throws JsonError
    std::string encode() const;  // throws JsonError for a text that is not UTF-8
    clientcore::json::OrderedJson toJson() const;

    friend bool operator==(const EnterpriseAuthSubmission&, const EnterpriseAuthSubmission&) = default;
};

}  // namespace tavorin
