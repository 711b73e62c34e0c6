#pragma once
// The tunnel's answer to "enterprise-status-v1": where the SSL-VPN gateway session stands,
// the pending question, and what the gateway assigned.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Records/EnterpriseChallenge.h"
#include "clientcore/TunnelJson.h"

namespace tavorin {

struct EnterpriseStatus {
    // In declaration order.
    enum class Phase {
        unavailable,  // no gateway session, or no usable answer
        connecting,
        auth,  // waiting for the user's answers
        connected,
        error,
        browser,  // the gateway demands a browser sign-in, which this client does not do
    };

    Phase phase = Phase::unavailable;
    std::optional<EnterpriseChallenge> challenge;  // with phase auth
    std::optional<std::vector<std::string>> dns;
    std::optional<std::vector<std::string>> assignedIPs;

    // Connected with at least one assigned address: the connection can be checked.
    bool canVerify() const { return phase == Phase::connected && assignedIPs && !assignedIPs->empty(); }

    static std::optional<EnterpriseStatus> decode(std::string_view datum);
    static EnterpriseStatus fromJson(const clientcore::json::Json& value);  // throws JsonError
    std::string encode() const;  // throws JsonError for a text that is not UTF-8
    clientcore::json::OrderedJson toJson() const;

    friend bool operator==(const EnterpriseStatus&, const EnterpriseStatus&) = default;
};

std::string_view toText(EnterpriseStatus::Phase phase);
std::optional<EnterpriseStatus::Phase> enterprisePhaseFromText(std::string_view text);

}  // namespace tavorin
