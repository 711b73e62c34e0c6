#include "clientcore/NodePositions.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace clientcore {

void NodePositions::assign(std::vector<Uuid> ids) {
    ids_ = std::move(ids);
    // At most half full, so a probe ends after a slot or two; a slot is a position alone, so
    // the table of a long profile stays small enough to be filled in the cache.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * ids_.size()));
    slots_.assign(capacity, -1);
    mask_ = capacity - 1;
    repeats_ = false;
    const UuidHash hash;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        std::size_t at = hash(ids_[i]) & mask_;
        while (slots_[at] >= 0 && ids_[static_cast<std::size_t>(slots_[at])] != ids_[i])
            at = (at + 1) & mask_;
        if (slots_[at] < 0)
            slots_[at] = static_cast<int>(i);
        else
            repeats_ = true;
    }
}

int NodePositions::find(const Uuid& id) const {
    if (slots_.empty()) return -1;
    for (std::size_t at = UuidHash{}(id)&mask_;; at = (at + 1) & mask_) {
        const int position = slots_[at];
        if (position < 0 || ids_[static_cast<std::size_t>(position)] == id) return position;
    }
}

int NodePositions::find(const Uuid& id, int guess) const {
    // A repeated identifier belongs to its first position, which only the table knows.
    const bool hit = !repeats_ && guess >= 0 && static_cast<std::size_t>(guess) < ids_.size() &&
                     ids_[static_cast<std::size_t>(guess)] == id;
    return hit ? guess : find(id);
}

}  // namespace clientcore
