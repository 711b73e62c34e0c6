// Feeds arbitrary text to the DNS server parser: only its own error may escape, and every
// accepted spec holds its invariants and reads back unchanged from its canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clientcore/DNSServerSpec.h"
#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Url.h"

using clientcore::DNSServerSpec;

namespace {

// A plain server is written as udp; the other kinds use their raw value as the scheme.
std::string_view schemeOf(DNSServerSpec::Kind kind) {
    return kind == DNSServerSpec::Kind::plain ? "udp" : clientcore::rawValue(kind);
}

// Brackets keep a 128-bit address apart from the port: "::1" with port 53 gives "[::1]:53". The
// port is always written, even where it is the usual one.
std::string canonicalText(const DNSServerSpec& spec) {
    const bool bracket = clientcore::Validation::ipBits(spec.host) == 128;
    std::string text = std::string(schemeOf(spec.kind)) + "://" +
                       (bracket ? "[" + spec.host + "]" : spec.host) + ":" + std::to_string(spec.port);
    // '?', '#' and '%' are not in the list, since raw in a URL they would start a query, a
    // fragment or an escape.
    if (spec.path) text += clientcore::url::percentEncode(*spec.path, "/-._~!$&'()*+,;=:@");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DNSServerSpec spec;
    try {
        spec = DNSServerSpec::parse(text);
    } catch (const clientcore::ClientCoreError& error) {
        if (error.errorCase() != clientcore::ClientCoreError::Case::invalidSettings) std::abort();
        return 0;
    }
    if (spec.port < 1 || spec.port > 65535) std::abort();
    if (!spec.hostIsIP() && !clientcore::Validation::domain(spec.host)) std::abort();
    const bool httpKind = spec.kind == DNSServerSpec::Kind::https || spec.kind == DNSServerSpec::Kind::h3;
    // The path must be present for https and h3, and absent for the other kinds.
    if (httpKind != spec.path.has_value()) std::abort();
    if (spec.path && (spec.path->size() > 128 || spec.path->front() != '/')) std::abort();
    // Only encrypted kinds may name their server by domain.
    if (!spec.encrypted() && !spec.hostIsIP()) std::abort();
    // This parse is outside the try, so refusing the canonical text also ends the run as a
    // failure.
    if (!(DNSServerSpec::parse(canonicalText(spec)) == spec)) std::abort();
    return 0;
}
