// Feeds arbitrary text to the Clash importer: only its own error may escape, and whatever it
// returns is 1 to 1000 checked nodes with distinct identifiers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "clientcore/ClashImporter.h"
#include "clientcore/Validation.h"

using namespace clientcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ImportedNode> nodes;
    try {
        nodes = ClashImporter::parse(text);
    } catch (const SubscriptionError&) {
        return 0;
    }
    if (nodes.empty() || nodes.size() > ClashImporter::maxEntries) std::abort();
    std::unordered_set<Uuid> ids;
    for (const ImportedNode& node : nodes) {
        Validation::profile(node.profile);  // throws (and fails) if an unchecked node got out
        if (!node.profile.options || node.profile.via || node.profile.enterprise) std::abort();
        if (!ids.insert(node.profile.id).second) std::abort();
    }
    return 0;
}
