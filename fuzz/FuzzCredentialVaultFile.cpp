// The credentials vault's reader over arbitrary bytes, under a fixed key: a file is refused
// unless it was sealed under that key, and what opens seals again to the same entries. The
// inside, which only the key reaches, is decoded on its own too: it accepts exactly the form
// that encodeEntries writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clientcore/support/CredentialVaultFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clientcore::vault;
    // 32 zero bytes; the seeds are sealed under it.
    static const Key key = *Key::fromText("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Opened opened = open(bytes, key);
    if (opened.status != OpenStatus::ok && !opened.entries.empty()) __builtin_trap();
    if (opened.status == OpenStatus::ok && open(seal(opened.entries, key), key).entries != opened.entries)
        __builtin_trap();

    if (const std::optional<Entries> entries = detail::decodeEntries(bytes)) {
        if (detail::encodeEntries(*entries) != bytes) __builtin_trap();
    }
    return 0;
}
