#pragma once
// The two proxy-group commands: run the engine's URL test now ("url-test-v1", no outbound),
// or switch the group "proxy" to a member ("select-outbound-v1" with the member's tag).
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/TunnelJson.h"

namespace tavorin {

struct TunnelGroupCommand {
    std::string command;
    std::optional<std::string> outbound;  // the engine outbound tag to select

    static TunnelGroupCommand urlTest();
    static TunnelGroupCommand selectOutbound(std::string tag);

    static std::optional<TunnelGroupCommand> decode(std::string_view datum);
    static TunnelGroupCommand fromJson(const clientcore::json::Json& value);  // throws JsonError
    std::string encode() const;  // throws JsonError for a text that is not UTF-8
    clientcore::json::OrderedJson toJson() const;

    friend bool operator==(const TunnelGroupCommand&, const TunnelGroupCommand&) = default;
};

}  // namespace tavorin
