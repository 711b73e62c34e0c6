#pragma once
// The position of each node of a profile by its identifier, in one flat table with open
// addressing over the identifiers in profile order: a lookup reads a run of neighbouring
// slots and the identifiers they name, where a node-based hash map follows a bucket and two
// list nodes scattered in memory. The node picker looks one up for every latency result that
// arrives, and counting group members one for every node a group names.
#include <cstddef>
#include <vector>

#include "clientcore/support/Uuid.h"

namespace clientcore {

class NodePositions {
   public:
    // `ids` in profile order. A repeated identifier keeps its first position.
    void assign(std::vector<Uuid> ids);
    // -1 for an identifier not in the profile.
    int find(const Uuid& id) const;
    // The same, trying `guess` first: callers that meet the nodes in profile order guess the
    // position after the last one and skip the table.
    int find(const Uuid& id, int guess) const;
    // The identifiers in profile order.
    const std::vector<Uuid>& ids() const { return ids_; }

   private:
    std::vector<Uuid> ids_;
    std::vector<int> slots_;  // positions into ids_, -1: empty
    std::size_t mask_ = 0;
    bool repeats_ = false;  // some identifier stands at more than one position
};

}  // namespace clientcore
