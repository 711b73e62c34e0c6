// Feeds arbitrary text to the URL parser and checks what it yields stays consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = clientcore::url::parse(text);
    if (!url) return 0;
    // Everything decoded must be UTF-8, and raw parts must come from the input.
    for (const auto* decoded : {&url->user, &url->password, &url->host, &url->fragment, &url->path})
        if (*decoded && !clientcore::unicode::isValidUTF8(**decoded)) std::abort();
    // Only the path may be left undecoded, and only for escapes that are not UTF-8.
    if (!url->path && clientcore::url::percentDecode(url->rawPath)) std::abort();
    if (url->rawFragment && !url->fragment) std::abort();
    if (text.find(url->rawPath) == std::string_view::npos) std::abort();
    if (url->rawQuery && text.find("?" + *url->rawQuery) == std::string_view::npos) std::abort();
    if (const auto items = url->queryItems())
        for (const auto& item : *items)
            if (!clientcore::unicode::isValidUTF8(item.name)) std::abort();
    // Only an IP literal has brackets, and then exactly one enclosing pair.
    if (url->host && url->host->find_first_of("[]") != std::string::npos &&
        (url->host->front() != '[' || url->hostWithoutBrackets()->size() + 2 != url->host->size()))
        std::abort();
    return 0;
}
