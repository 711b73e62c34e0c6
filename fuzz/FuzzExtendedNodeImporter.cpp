// VLESS links and VMess payloads. The first byte picks the entry: a VLESS link, a VMess
// payload as given, or the rest Base64-encoded so the JSON object itself is explored. Only
// the core's own errors escape; an imported node is of the right kind and carries options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clientcore/Errors.h"
#include "clientcore/ExtendedNodeImporter.h"
#include "clientcore/support/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clientcore;
    if (size == 0) return 0;
    const std::uint8_t mode = data[0] % 3;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    ImportedNode node;
    try {
        if (mode == 0)
            node = ExtendedNodeImporter::vless(text);
        else if (mode == 1)
            node = ExtendedNodeImporter::vmess(text);
        else
            node = ExtendedNodeImporter::vmess(base64::encode(text));
    } catch (const Error&) {
        return 0;
    }
    const ProxyKind expected = mode == 0 ? ProxyKind::vless : ProxyKind::vmess;
    if (node.profile.kind != expected || !node.profile.options || node.pluginSecret) std::abort();
    return 0;
}
