#pragma once
// Follows the physical interface under a gateway session: which one it is, and whether the
// path was lost since it was last seen.
#include <cstdint>
#include <optional>

namespace clientcore {

struct PhysicalPathTracker {
    // In declaration order.
    enum class Change { none, initial, interface, restored };

    std::optional<std::int32_t> interfaceIndex;
    bool lost = false;

    // An index of 0 or less names no interface and changes nothing.
    Change observe(std::int32_t index);
    // Marks the path lost; false when it already was.
    bool lose();

    friend bool operator==(const PhysicalPathTracker&, const PhysicalPathTracker&) = default;
};

}  // namespace clientcore
