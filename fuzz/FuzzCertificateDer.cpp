// Certificate bytes from an unverified server: extraction either refuses with its one error or
// returns a SEQUENCE that lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clientcore/CertificateFingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view der(reinterpret_cast<const char*>(data), size);
    std::string keyInfo;
    try {
        keyInfo = clientcore::CertificateFingerprint::subjectPublicKeyInfo(der);
    } catch (const clientcore::CertificateFingerprint::Failure&) {
        return 0;
    }
    if (keyInfo.size() < 2 || keyInfo.size() >= der.size() || keyInfo.front() != '\x30') std::abort();
    if (der.find(keyInfo) == std::string_view::npos) std::abort();
    return 0;
}
