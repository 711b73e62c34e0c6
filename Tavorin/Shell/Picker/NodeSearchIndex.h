#pragma once
// The texts the node picker's search reads of each node: name, host, the protocol label and
// the summary line, all in one buffer. A long profile holds its nodes in far more memory than
// the cache; a search over this index reads a few contiguous bytes per node instead, and a
// worker can search it while the profile changes, since it shares nothing with the nodes.
// Built once per profile, a span of nodes at a time if need be, and never changed after.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class NodeSearchIndex {
   public:
    // Empty, for addUpTo() to fill.
    NodeSearchIndex() = default;
    explicit NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes);

    // Adds the nodes of `nodes` after those it holds, up to position `end`.
    void addUpTo(const std::vector<clientcore::NodeProfile>& nodes, std::size_t end);

    std::size_t size() const { return records_.size(); }
    std::string_view name(std::size_t position) const;
    std::string_view host(std::size_t position) const;
    clientcore::ProxyKind kind(std::size_t position) const { return records_[position].kind; }
    bool hasPlugin(std::size_t position) const { return records_[position].plugin; }
    // NodeSummary::kind() of the node.
    std::string_view kindText(std::size_t position) const;
    // NodeSummary::line() of the node.
    std::string_view line(std::size_t position) const;

   private:
    // Offsets into text_: the name from `name` to `line`; the line from `line` to the next
    // record's name, its kind text ending at `kindEnd`, the host running from `host`.
    struct Record {
        std::size_t name;
        std::size_t line;
        std::size_t kindEnd;
        std::size_t host;
        std::size_t hostLength;
        clientcore::ProxyKind kind;
        bool plugin;
    };
    std::size_t end(std::size_t position) const;

    std::string text_;
    std::vector<Record> records_;
};

}  // namespace tavorin
