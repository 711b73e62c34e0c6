#pragma once
// Extracts the SubjectPublicKeyInfo of an X.509 certificate for public-key pinning. The bytes
// come from an unverified server, so the reader is a strict, bounded DER walk that accepts
// only well-formed DER and refuses everything else with one error.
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

}  // namespace clientcore::CertificateFingerprint
