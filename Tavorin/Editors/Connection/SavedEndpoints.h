#pragma once
// The saved nodes by normalised address (host and port as a gateway normalises them), built
// once per profile: the editor asks for the nodes at one address on every keystroke, and
// normalising every saved node each time would not keep up with large profiles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class SavedEndpoints {
   public:
    SavedEndpoints() = default;
    explicit SavedEndpoints(const std::vector<clientcore::NodeProfile>& nodes);

    // Positions in `nodes`, ascending, of the nodes whose own host and port normalise to
    // `host` (already normalised) and `port`; nodes that do not normalise are never listed.
    const std::vector<std::size_t>& at(std::string_view host, std::int64_t port) const;
    // The same for a host and port as typed: normalised first; nothing when that fails.
    const std::vector<std::size_t>& normalising(std::string_view host, std::int64_t port) const;

   private:
    std::unordered_map<std::string, std::vector<std::size_t>> positions_;
};

}  // namespace tavorin
