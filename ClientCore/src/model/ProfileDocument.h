#pragma once
// The document encodeSnapshot writes, in the pieces a writer that keeps the node list's text
// from one save to the next puts together: what comes before the node list, the list, and
// what follows it. Joined, they are encodeSnapshot's bytes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/Models.h"

namespace clientcore::document {

// The "nodes" array, handed to `write` in pieces of about `pieceLength` bytes (a node is never
// split), each made once the one before was written. Throws json::JsonError for a text that
// is not UTF-8, before the piece that holds it is handed out.
void encodeNodes(const std::vector<NodeProfile>& nodes, std::size_t pieceLength,
                 const std::function<void(std::string_view piece)>& write);

struct AroundNodes {
    std::string before;
    std::string after;
};
// Everything but the node list. Throws json::JsonError for a text that is not UTF-8.
AroundNodes encodeAroundNodes(const ProfileSnapshot& snapshot);

}  // namespace clientcore::document
