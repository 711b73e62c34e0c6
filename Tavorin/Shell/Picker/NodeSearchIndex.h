#pragma once
// The texts the node picker's search reads of each node: name, host, the protocol label and
// the summary line, in a few buffers. A long profile holds its nodes in far more memory than
// the cache; a search over this index reads a few contiguous bytes per node instead, and a
// worker can search it while the profile changes, since it shares nothing with the nodes.
// Built once per profile, in parts side by side, and never changed after.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async.h"
#include "clientcore/Models.h"

namespace tavorin {

class NodeSearchIndex {
   public:
    // Nodes per part: each part holds its texts in a buffer of its own, so that parts are
    // built on several threads at once.
    static constexpr std::size_t partSize = 8'192;

    explicit NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes);
    // The index of `nodes`, or nothing once `stale` is cancelled: it is looked at between parts.
    static std::shared_ptr<const NodeSearchIndex> build(const std::vector<clientcore::NodeProfile>& nodes,
                                                        const CancellationToken& stale);

    std::size_t size() const { return size_; }
    std::string_view name(std::size_t position) const;
    std::string_view host(std::size_t position) const;
    clientcore::ProxyKind kind(std::size_t position) const {
        return static_cast<clientcore::ProxyKind>(record(position).kind);
    }
    bool hasPlugin(std::size_t position) const { return record(position).plugin; }
    // NodeSummary::kind() of the node.
    std::string_view kindText(std::size_t position) const;
    // NodeSummary::line() of the node.
    std::string_view line(std::size_t position) const;

   private:
    // Offsets into the part's text: the name from `name` to `line`; the line from `line` to
    // the next record's name, its kind text ending at `kindEnd`, the host running from `host`.
    // The profile's document is at most 64 MiB, so its texts fit offsets of 32 bits.
    struct Record {
        std::uint32_t name;
        std::uint32_t line;
        std::uint32_t kindEnd;
        std::uint32_t host;
        std::uint32_t hostLength;
        std::uint8_t kind;  // a clientcore::ProxyKind
        bool plugin;
    };
    // The nodes from `begin` to `end`.
    struct Part {
        Part(const std::vector<clientcore::NodeProfile>& nodes, std::size_t begin, std::size_t end);
        std::string_view text(std::size_t from, std::size_t to) const {
            return std::string_view(buffer).substr(from, to - from);
        }
        std::string buffer;
        std::vector<Record> records;
    };

    NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes, const CancellationToken& stale);
    const Part& part(std::size_t position) const { return parts_[position / partSize]; }
    const Record& record(std::size_t position) const { return part(position).records[position % partSize]; }

    std::vector<Part> parts_;
    std::size_t size_ = 0;
};

}  // namespace tavorin
