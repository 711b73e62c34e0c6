// Feeds arbitrary text to the strict JSON reader; what it accepts must write back and read
// again to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/support/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto duplicates : {clientcore::json::DuplicateKeys::refuse, clientcore::json::DuplicateKeys::lastWins}) {
        clientcore::json::Json value;
        try {
            value = clientcore::json::parse(text, {.maxDepth = 64, .duplicateKeys = duplicates});
        } catch (const clientcore::json::JsonError&) {
            continue;
        }
        // Outside the try: writing or rereading an accepted document must never fail.
        const std::string written = clientcore::json::dump(value);
        if (clientcore::json::dump(clientcore::json::parse(written)) != written) std::abort();
    }
    return 0;
}
