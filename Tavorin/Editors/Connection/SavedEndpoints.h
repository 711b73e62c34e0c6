#pragma once
// The saved nodes by normalised address (host and port as a gateway normalises them), built
// once per node list and shared by every editor open on it: the editor asks for the nodes at
// one address on every keystroke, and normalising every saved node each time would not keep
// up with large profiles. An address is kept as a hash beside the node's position; a lookup
// checks each node under that hash against the address itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class SavedEndpoints {
   public:
    using Nodes = std::vector<clientcore::NodeProfile>;

    // The index of `nodes`, the one already built while `nodes` is the same list. Main thread
    // only.
    static std::shared_ptr<const SavedEndpoints> of(const std::shared_ptr<const Nodes>& nodes);

    explicit SavedEndpoints(const std::shared_ptr<const Nodes>& nodes);

    // Positions in `nodes`, ascending, of the nodes whose own host and port normalise to
    // `host` (already normalised) and `port`; nodes that do not normalise are never listed.
    // Nothing once `nodes` is gone.
    std::vector<std::size_t> at(std::string_view host, std::int64_t port) const;
    // The same for a host and port as typed: normalised first; nothing when that fails.
    std::vector<std::size_t> normalising(std::string_view host, std::int64_t port) const;

   private:
    struct Entry {
        std::uint64_t key;
        std::size_t position;
    };

    // Held weakly: a kept index never keeps a replaced profile in memory.
    std::weak_ptr<const Nodes> nodes_;
    std::vector<Entry> entries_;  // by key, then position
};

}  // namespace tavorin
