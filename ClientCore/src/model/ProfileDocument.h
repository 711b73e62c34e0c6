#pragma once
// The document encodeSnapshot writes, in the pieces a writer that keeps the node list's text
// from one save to the next puts together: what comes before the node list, the list, and
// what follows it. Joined, they are encodeSnapshot's bytes.
#include <string>
#include <vector>

#include "clientcore/Models.h"

namespace clientcore::document {

// The "nodes" array. Throws json::JsonError for a text that is not UTF-8.
std::string encodeNodes(const std::vector<NodeProfile>& nodes);

struct AroundNodes {
    std::string before;
    std::string after;
};
// Everything but the node list. Throws json::JsonError for a text that is not UTF-8.
AroundNodes encodeAroundNodes(const ProfileSnapshot& snapshot);

}  // namespace clientcore::document
