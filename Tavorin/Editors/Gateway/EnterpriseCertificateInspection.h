#pragma once
// What a look at an SSL-VPN gateway's certificate found, and the errors of looking and of
// pinning, each with its user text.
#include <string>
#include <string_view>

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Errors.h"

namespace tavorin {

struct EnterpriseCertificateInspection {
    clientcore::EnterpriseGateway gateway;
    std::string subject;            // cleaned, never empty
    std::string certificateSHA256;  // 64 lower-case hex digits over the certificate's DER
    std::string publicKeyPin;       // "sha256:" + 64 lower-case hex digits over the key's DER
    bool systemTrusted = false;

    friend bool operator==(const EnterpriseCertificateInspection&,
                           const EnterpriseCertificateInspection&) = default;
};

// Whether the system's trust store accepted the certificate for the gateway's host.
enum class SystemTrust { untrusted, trusted };

// The record of a certificate's DER bytes: its subject (the common name, else the first DNS
// name, else the organisation, else "未提供证书主题"; control characters removed, at most
// 512 scalars) and both fingerprints over the bytes as sent. Throws
// EnterpriseCertificateError invalidCertificate for bytes that are not a certificate.
EnterpriseCertificateInspection inspectionOf(std::string_view certificateDER,
                                             const clientcore::EnterpriseGateway& gateway, SystemTrust trust);

class EnterpriseCertificateError : public clientcore::Error {
   public:
    enum class Case { invalidCertificate, network, gatewayChanged, verificationRequired };

    explicit EnterpriseCertificateError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const EnterpriseCertificateError& a, const EnterpriseCertificateError& b) {
        return a.case_ == b.case_;
    }

   private:
    Case case_;
};

}  // namespace tavorin
