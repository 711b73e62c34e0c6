/*
 * Maps a node's identifier to its position in a node vector through a flat hash table with linear
 * probing; assign rebuilds the table, and find walks the same probe path.
 */
#include "Shell/Picker/NodePositions.h"

#include <algorithm>
#include <bit>

namespace tavorin {

void NodePositions::assign(const std::vector<clientcore::NodeProfile>& nodes) {
    // At most half full, so a probe ends after a slot or two.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * nodes.size()));
    // 20 nodes ask for 40 slots and get 64, so mask_ is 63.
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    const clientcore::UuidHash hash;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::size_t at = hash(nodes[i].id) & mask_;
        while (slots_[at].position >= 0 && slots_[at].id != nodes[i].id) at = (at + 1) & mask_;
        // A repeated identifier keeps its first position.
        if (slots_[at].position < 0) slots_[at] = {nodes[i].id, static_cast<int>(i)};
    }
}

int NodePositions::find(const clientcore::Uuid& id) const {
    if (slots_.empty()) return -1;
    // Ends because a free slot always remains.
    for (std::size_t at = clientcore::UuidHash{}(id)&mask_;; at = (at + 1) & mask_) {
        if (slots_[at].position < 0) return -1;
        if (slots_[at].id == id) return slots_[at].position;
    }
}

}  // namespace tavorin
