#pragma once
// The position of each node of a profile by its identifier, in one flat table with open
// addressing: a lookup reads one run of neighbouring slots, where a node-based hash map
// follows a bucket and two list nodes scattered in memory. The node picker looks one up for
// every latency result that arrives.
#include <cstddef>
#include <vector>

#include "clientcore/Models.h"
#include "clientcore/support/Uuid.h"

namespace tavorin {

class NodePositions {
   public:
    // A repeated identifier keeps its first position.
    void assign(const std::vector<clientcore::NodeProfile>& nodes);
    // -1 for an identifier not in the profile.
    int find(const clientcore::Uuid& id) const;

   private:
    struct Slot {
        clientcore::Uuid id;
        int position = -1;  // -1: empty
    };

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace tavorin
