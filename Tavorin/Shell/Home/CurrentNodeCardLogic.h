#pragma once
// The current-node card: what a connection would use (the selected node, or the selected
// group with its member count and the member the tunnel uses), its protocol and upstream
// chain, and the verified latency. Names from the profile are shown as they are.
#include <optional>
#include <string>
#include <vector>

#include "Shell/Home/ConnectionState.h"
#include "State/AppModel.h"

class QColor;

namespace tavorin {

// The profile node an engine outbound tag names ("node-" and the node's identifier, either
// letter case); absent for any other tag.
std::optional<clientcore::NodeProfile> liveNode(const clientcore::ProfileSnapshot& snapshot,
                                                std::string_view tag);

// The member the tunnel uses for the selected group: the "proxy" group of the last report.
std::optional<clientcore::NodeProfile> groupMemberInUse(const clientcore::ProfileSnapshot& snapshot,
                                                        const std::optional<TunnelStatsReport>& stats);

// The node whose latency and region the home page shows: the selected node, or the member in
// use of the selected group.
std::optional<clientcore::NodeProfile> latencyTarget(const clientcore::ProfileSnapshot& snapshot,
                                                     const std::optional<TunnelStatsReport>& stats);

struct CurrentNodeCard {
    enum class LineStyle { secondary, blue };
    // Whether a line is shown whole over as many lines as needed or on one line ending in "…".
    enum class LineFit { wraps, elides };
    struct Line {
        std::string text;
        LineStyle style = LineStyle::secondary;
        bool chain = false;  // drawn with the branch symbol
        LineFit fit = LineFit::wraps;
        friend bool operator==(const Line&, const Line&) = default;
    };
    // The verified delay of the running tunnel, coloured by its size.
    struct VerifiedLatency {
        std::int64_t milliseconds = 0;
        std::string text;
        friend bool operator==(const VerifiedLatency&, const VerifiedLatency&) = default;
    };

    bool showsEdit = false;        // a node (not a group) is selected
    bool showsActiveNote = false;  // "修改配置请先断开连接"
    std::string title;
    std::vector<Line> subtitle;
    bool showsEmptyActions = false;  // no node at all: add by hand or import
    // Names a region is looked for in, in order: the shown node's, then the group's.
    std::vector<std::string> regionNames;
    std::optional<VerifiedLatency> verifiedLatency;

    static CurrentNodeCard make(const AppModel& model, const ConnectionState& vpn);
    friend bool operator==(const CurrentNodeCard&, const CurrentNodeCard&) = default;
};

// Success under 200 ms, orange under 500 ms, red from then on.
QColor verifiedLatencyColor(std::int64_t milliseconds);

}  // namespace tavorin
