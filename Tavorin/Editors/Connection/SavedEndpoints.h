#pragma once
// The saved nodes by normalised address (host and port as a gateway normalises them), built
// once per node list and shared by every editor open on it: the editor asks for the nodes at
// one address on every keystroke, and normalising every saved node each time would not keep
// up with large profiles. A model's SavedEndpointsIndex has each list it publishes indexed.
// The build itself does no more than it must: a node is filed under a key that its address
// and the normalised address share (the host's ASCII folding; an IPv6 literal alone is
// normalised there), into hash buckets chained in node order; a lookup checks each node of its
// bucket against the address itself.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class SavedEndpoints {
   public:
    using Nodes = std::vector<clientcore::NodeProfile>;

    explicit SavedEndpoints(const std::shared_ptr<const Nodes>& nodes);

    // Positions in `nodes`, ascending, of the nodes whose own host and port normalise to
    // `host` (already normalised) and `port`; nodes that do not normalise are never listed.
    // Nothing once `nodes` is gone.
    std::vector<std::size_t> at(std::string_view host, std::int64_t port) const;
    // The same for a host and port as typed: normalised first; nothing when that fails.
    std::vector<std::size_t> normalising(std::string_view host, std::int64_t port) const;

   private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    struct Entry {
        std::uint64_t key;
        std::uint32_t position;
        std::uint32_t next;  // the next entry of its bucket, by position; `none` at its end
    };

    std::size_t bucketOf(std::uint64_t key) const { return static_cast<std::size_t>(key >> bucketShift_); }

    // Held weakly: a kept index never keeps a replaced profile in memory.
    std::weak_ptr<const Nodes> nodes_;
    int bucketShift_ = 63;
    std::vector<std::uint32_t> bucketHeads_;  // each bucket's first entry, `none` when empty
    std::vector<Entry> entries_;              // by position
};

}  // namespace tavorin
