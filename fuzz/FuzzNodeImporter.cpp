// Any share link: only the core's own errors escape, and an imported node passes the node
// check and survives the profile document's coding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/Errors.h"
#include "clientcore/NodeImporter.h"
#include "clientcore/Validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clientcore;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportedNode node;
    try {
        node = NodeImporter::parse(text);
    } catch (const Error&) {
        return 0;
    }
    try {
        Validation::profile(node.profile);
        if (!(nodeFromJson(toJson(node.profile)) == node.profile)) std::abort();
    } catch (...) {
        std::abort();
    }
    if (node.pluginSecret && node.profile.kind != ProxyKind::shadowsocks) std::abort();
    return 0;
}
