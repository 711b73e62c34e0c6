// Connection template lists from the network: only the named errors escape, every decoded
// template becomes a valid node, and a decoded list reads back from what it writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/ConnectionTemplate.h"
#include "clientcore/Errors.h"
#include "clientcore/Validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using clientcore::ConnectionTemplate;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<ConnectionTemplate> templates;
    try {
        templates = ConnectionTemplate::decodeResponse(body);
    } catch (const clientcore::ClientCoreError&) {
        return 0;
    } catch (const clientcore::json::JsonError&) {
        return 0;
    }
    std::string again = "{\"items\":[";
    try {
        for (std::size_t i = 0; i < templates.size(); ++i) {
            if (!templates[i].gateway()) std::abort();
            clientcore::Validation::profile(templates[i].profile("someone"));
            again += (i == 0 ? "" : ",") + templates[i].encode();
        }
        again += "]}";
        // Written compact, the list is no larger than the body it came from, so the size bound holds.
        if (ConnectionTemplate::decodeResponse(again) != templates) std::abort();
    } catch (const clientcore::Error&) {
        std::abort();
    } catch (const clientcore::json::JsonError&) {
        std::abort();
    }
    return 0;
}
