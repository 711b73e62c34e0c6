#pragma once
// The tunnel's answer to "stats-v1": rates, totals since the tunnel started, the connections
// it keeps a record of and the engine's outbound groups. Written by the tunnel, read by the
// application; every key is required.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/Models.h"
#include "clientcore/TunnelJson.h"

namespace tavorin {

struct TunnelStatsReport {
    struct Connection {
        std::string id;  // unique within one report
        std::string host;
        std::string network;   // transport, as the engine names it
        std::string outbound;  // "proxy", "direct" or "node-" + lower-case node identifier
        std::string rule;
        std::int64_t uplink = 0;
        std::int64_t downlink = 0;
        clientcore::Timestamp createdAt;
        std::optional<clientcore::Timestamp> closedAt;  // absent while open

        friend bool operator==(const Connection&, const Connection&) = default;
    };

    struct GroupItem {
        std::string tag;
        std::int32_t delay = 0;  // milliseconds of the last URL test; below 1: it failed
        std::optional<clientcore::Timestamp> testedAt;  // absent: never tested

        friend bool operator==(const GroupItem&, const GroupItem&) = default;
    };

    struct Group {
        std::string tag;  // "proxy" for the group the user selected
        std::string type;
        std::string selected;          // the member in use now
        std::vector<GroupItem> items;  // in engine order

        friend bool operator==(const Group&, const Group&) = default;
    };

    // False: the tunnel could not read its engine's figures; they are not traffic to record.
    bool available = false;
    std::int64_t uplinkRate = 0;  // bytes per second
    std::int64_t downlinkRate = 0;
    std::int64_t uplinkTotal = 0;  // bytes since the tunnel started
    std::int64_t downlinkTotal = 0;
    std::vector<Connection> connections;
    std::vector<Group> groups;

    static std::optional<TunnelStatsReport> decode(std::string_view datum);
    static TunnelStatsReport fromJson(const clientcore::json::Json& value);  // throws JsonError
    std::string encode() const;  // throws JsonError for a text that is not UTF-8
    clientcore::json::OrderedJson toJson() const;

    friend bool operator==(const TunnelStatsReport&, const TunnelStatsReport&) = default;
};

}  // namespace tavorin
