// The profile document reader: decoding and the profile check over arbitrary text. A document
// accepted once must be written and read back unchanged, and written in the pieces a store
// writes while it encodes to the same bytes; anything else is refused only with invalidSnapshot.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"
#include "clientcore/ProfileStore.h"
#include "model/ProfileDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clientcore;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<ProfileSnapshot> snapshot;
    try {
        snapshot = ProfileStore::decode(text);
    } catch (const ClientCoreError& error) {
        if (error.errorCase() != ClientCoreError::Case::invalidSnapshot) __builtin_trap();
        return 0;
    }
    // Any exception here escapes and is reported: a valid profile must stay writable.
    const std::string written = encodeSnapshot(*snapshot);
    const ProfileSnapshot again = ProfileStore::decode(written);
    if (!(again == *snapshot)) __builtin_trap();
    // In small pieces, so that a document of a few nodes is written in several.
    const document::AroundNodes around = document::encodeAroundNodes(*snapshot);
    std::string pieces = around.before;
    document::encodeNodes(snapshot->nodes, 64, [&pieces](std::string_view piece) { pieces.append(piece); });
    if (pieces + around.after != written) __builtin_trap();
    return 0;
}
