#pragma once
// Extracts the SubjectPublicKeyInfo of an X.509 certificate for public-key pinning. The bytes
// come from an unverified server, so the reader is a strict, bounded DER walk that accepts
// only well-formed DER and refuses everything else with one error.
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/Errors.h"

namespace clientcore::CertificateFingerprint {

class Failure : public Error {
   public:
    enum class Case { invalidCertificate };

    explicit Failure(Case errorCase);
    Case errorCase() const noexcept { return case_; }

    friend bool operator==(const Failure& a, const Failure& b) { return a.case_ == b.case_; }

   private:
    Case case_;
};

// The whole SubjectPublicKeyInfo element (tag, length octets and content) of the DER
// certificate `der` (1 byte to 1 MiB). Throws Failure invalidCertificate for anything else.
std::string subjectPublicKeyInfo(std::string_view der);

// The names a person is shown of a certificate, as UTF-8 exactly as encoded (not cleaned).
// Each is the first of its kind; it is empty when absent or not of a text type.
struct CertificateNames {
    std::optional<std::string> commonName;    // the subject's first CN
    std::optional<std::string> organisation;  // the subject's first O
    std::optional<std::string> firstDNSName;  // the first DNS entry of the alternative names
};

struct CertificateSummary {
    std::string subjectPublicKeyInfo;  // as subjectPublicKeyInfo() gives it
    CertificateNames names;
};

// Both in one walk over `der`, under the same rules as subjectPublicKeyInfo() and stricter
// ones where names are read: every text in the issuer and subject decodes, the optional
// elements after the key come in order, the extensions are well formed, and the alternative
// names (at most one such extension) are a well-formed list of general names. Throws Failure
// invalidCertificate otherwise.
CertificateSummary summary(std::string_view der);

}  // namespace clientcore::CertificateFingerprint
