#pragma once
// The SSL-VPN half of the draft's conversion: the gateway address as typed and its options
// become a gateway node, and whether the edited node's stored password still fits.
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/Models.h"

namespace tavorin {

struct EnterpriseConnectionDraft {
    std::string gateway;
    std::string username;
    std::string name;
    std::string authGroup;
    std::string serverPin;
    std::string testURL;

    // Throws the gateway's errors (invalidURL, invalidProfile).
    clientcore::NodeProfile profile(const std::optional<clientcore::NodeProfile>& existing) const;
    // True unless `existing` is a gateway node at the same normalised host and port.
    bool requiresPassword(const std::optional<clientcore::NodeProfile>& existing) const;

    // Trimmed of white space and line breaks; absent when nothing is left.
    static std::optional<std::string> clean(std::string_view text);
};

}  // namespace tavorin
