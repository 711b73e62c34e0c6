// Feeds arbitrary bytes to the subscription parser: only its own error may escape, and
// whatever it returns is 1 to 1000 checked nodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/Subscriptions.h"
#include "clientcore/Validation.h"

using namespace clientcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<ImportedNode> nodes;
    try {
        nodes = SubscriptionParser::parse(bytes);
    } catch (const SubscriptionError&) {
        return 0;
    }
    if (nodes.empty() || nodes.size() > SubscriptionParser::maxNodes) std::abort();
    for (const ImportedNode& node : nodes) Validation::profile(node.profile);
    return 0;
}
