// Certificate bytes from an unverified server: the names walk either refuses with its one
// error or agrees with the key extraction, and every name it returns is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/CertificateFingerprint.h"
#include "clientcore/support/Unicode.h"

namespace {

void requireText(const std::optional<std::string>& text) {
    if (text && !clientcore::unicode::isValidUTF8(*text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace Fingerprint = clientcore::CertificateFingerprint;
    const std::string_view der(reinterpret_cast<const char*>(data), size);
    Fingerprint::CertificateSummary summary;
    try {
        summary = Fingerprint::summary(der);
    } catch (const Fingerprint::Failure&) {
        return 0;
    }
    // What the summary accepts the key extraction accepts too, with the same bytes.
    if (Fingerprint::subjectPublicKeyInfo(der) != summary.subjectPublicKeyInfo) std::abort();
    requireText(summary.names.commonName);
    requireText(summary.names.organisation);
    requireText(summary.names.firstDNSName);
    return 0;
}
