#pragma once
// The protocol line of a node as rows show it: "Shadowsocks + simple-obfs (http)", and the
// full second line with the endpoint, "Trojan · example.com:443".
#include <cstddef>
#include <string>
#include <string_view>

#include "clientcore/Models.h"

namespace tavorin::NodeSummary {

std::string_view protocolLabel(clientcore::ProxyKind kind);
// The protocol label, then " + " and the plugin's label when the node carries a plugin.
std::string kind(const clientcore::NodeProfile& node);
// kind(node), " · ", the host, ":" and the port.
std::string line(const clientcore::NodeProfile& node);
// The same line written into `out` (cleared first), so a loop can reuse one buffer.
void writeLine(const clientcore::NodeProfile& node, std::string& out);

// Where appendLine() put the parts of the line, as offsets into its `out`.
struct LineParts {
    std::size_t kindEnd;
    std::size_t host;
};
// The line appended to `out`.
LineParts appendLine(const clientcore::NodeProfile& node, std::string& out);

}  // namespace tavorin::NodeSummary
