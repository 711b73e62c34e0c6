/*
 * Copies the public key element, header included, out of a DER certificate after layout() has
 * checked the whole encoding.
 */
#include "clientcore/CertificateFingerprint.h"

#include "gateways/DerReader.h"

namespace clientcore::CertificateFingerprint {

Failure::Failure(Case errorCase) : Error("invalidCertificate"), case_(errorCase) {}

std::string subjectPublicKeyInfo(std::string_view der) {
    const detail::DerReader reader(der);
    return std::string(reader.view(detail::layout(reader, der).keyInfo.full));
}

}  // namespace clientcore::CertificateFingerprint
