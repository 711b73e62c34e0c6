#pragma once
// The profile check in two halves, for a store that saves the same node list again: the half
// that depends on the node list alone runs once per list, the other on every save.
#include <cstddef>
#include <vector>

#include "clientcore/Models.h"
#include "clientcore/support/UuidTable.h"

namespace clientcore::Validation {

// A node list that passed its own checks (identifiers unique, every node, every upstream
// chain), with its nodes by identifier. It refers to the list, which must outlive it and
// stay unchanged.
class CheckedNodes {
   public:
    // Throws ClientCoreError(invalidSnapshot).
    explicit CheckedNodes(const std::vector<NodeProfile>& nodes);

    const std::vector<NodeProfile>& nodes() const { return nodes_; }
    // The node with this identifier, or nullptr.
    const NodeProfile* find(const Uuid& id) const;
    // Where a node find() gave stands in nodes().
    std::size_t position(const NodeProfile& node) const;

   private:
    const std::vector<NodeProfile>& nodes_;
    UuidTable<const NodeProfile*> index_;
};

// The rest of snapshot(): the checks of everything but the nodes' own, with the nodes taken
// from `nodes`, which must be the snapshot's. Throws ClientCoreError(invalidSnapshot).
void snapshot(const ProfileSnapshot& snapshot, const CheckedNodes& nodes);

}  // namespace clientcore::Validation
