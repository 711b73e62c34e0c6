// The case-insensitive search's byte-compare shortcuts against its general path, and region
// detection over any name. Input: one byte giving the needle's length, the needle, then the
// text. A needle without line breaks must be found in a text, searched directly or folded
// beforehand, exactly when it is found in the same text behind "Ā\n": that prefix forces the
// general path and, ending in a line feed, cannot change what follows it (unless the needle
// is found in the prefix itself, as "ā" is).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Shell/Summary/NodeRegion.h"
#include "clientcore/support/Unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t needleLength = std::min<std::size_t>(data[0], size - 1);
    const std::string needle(reinterpret_cast<const char*>(data + 1), needleLength);
    const std::string text(reinterpret_cast<const char*>(data + 1 + needleLength), size - 1 - needleLength);

    const clientcore::unicode::CaseInsensitiveSearch search(needle);
    const bool found = search.foundIn(text);
    if (found != search.foundIn(clientcore::unicode::FoldedText(text))) std::abort();
    const std::string prefix = "\xC4\x80\n";
    if (needle.find_first_of("\r\n") == std::string::npos && !search.foundIn(prefix) &&
        found != search.foundIn(prefix + text))
        std::abort();

    if (const auto region = tavorin::NodeRegion::detect(text)) {
        if (region->code.size() != 2 || region->code[0] < 'A' || region->code[0] > 'Z' ||
            region->code[1] < 'A' || region->code[1] > 'Z')
            std::abort();
    }
    return 0;
}
