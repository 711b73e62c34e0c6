#pragma once
// The region a node or group name points at: a flag emoji, a place name in Chinese or
// English, or a short alias. The code is two upper-case letters as in ISO 3166-1.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavorin {

struct NodeRegion {
    std::string code;

    // Region code -> keywords matched inside the lower-cased name, in table order.
    static const std::vector<std::pair<std::string, std::vector<std::string>>>& keywords();
    // Lower-case token -> region code.
    static const std::vector<std::pair<std::string, std::string>>& codes();

    static std::optional<NodeRegion> detect(std::string_view name);

    friend bool operator==(const NodeRegion&, const NodeRegion&) = default;
};

}  // namespace tavorin
