// Gateway text and gateway template lists: only the named errors escape, a parsed gateway
// reads back from its display address, and a decoded list reads back from what it writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Errors.h"

namespace {

void checkGateway(std::string_view text) {
    using clientcore::EnterpriseGateway;
    try {
        const EnterpriseGateway gateway = EnterpriseGateway::parse(text);
        if (EnterpriseGateway::parse(gateway.displayAddress()) != gateway) std::abort();
        if (EnterpriseGateway(gateway.host(), gateway.port()) != gateway) std::abort();
    } catch (const clientcore::ClientCoreError&) {
    }
}

void checkTemplates(std::string_view body) {
    using clientcore::EnterpriseTemplate;
    std::vector<EnterpriseTemplate> templates;
    try {
        templates = EnterpriseTemplate::decodeResponse(body);
    } catch (const clientcore::ClientCoreError&) {
        return;
    } catch (const clientcore::json::JsonError&) {
        return;
    }
    std::string again = "{\"items\":[";
    for (std::size_t i = 0; i < templates.size(); ++i) {
        if (!templates[i].gateway()) std::abort();
        again += (i == 0 ? "" : ",") + templates[i].encode();
    }
    again += "]}";
    // Written compact, the list is no larger than the body it came from, so the size bound holds.
    try {
        if (EnterpriseTemplate::decodeResponse(again) != templates) std::abort();
    } catch (const clientcore::Error&) {
        std::abort();
    } catch (const clientcore::json::JsonError&) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkGateway(text);
    checkTemplates(text);
    return 0;
}
