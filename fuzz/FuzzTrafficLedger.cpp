// Feeds arbitrary text to the traffic ledger's stored-value reader; a value it accepts must
// write back and read again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tunnel/TrafficLedgerCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<tavorin::StoredTrafficLedger> decoded = tavorin::decodeTrafficLedger(text);
    if (decoded && tavorin::decodeTrafficLedger(tavorin::encodeTrafficLedger(*decoded)) != decoded)
        std::abort();
    return 0;
}
