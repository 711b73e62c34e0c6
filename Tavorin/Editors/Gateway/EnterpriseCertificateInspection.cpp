#include "Editors/Gateway/EnterpriseCertificateInspection.h"

#include <optional>
#include <string>

#include "Platform/AppMessages.h"
#include "clientcore/CertificateFingerprint.h"
#include "clientcore/support/Sha256.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace {

constexpr std::size_t subjectScalarLimit = 512;

[[noreturn]] void refuse() {
    throw EnterpriseCertificateError(EnterpriseCertificateError::Case::invalidCertificate);
}

// The server chose these bytes: Cc and Cf scalars go (bidirectional overrides, bells),
// broken UTF-8 reads as U+FFFD, and the rest is cut to the limit.
std::string cleaned(std::string_view text) {
    std::string result;
    std::size_t scalars = 0;
    for (std::size_t offset = 0; offset < text.size() && scalars < subjectScalarLimit;) {
        const std::size_t start = offset;
        const char32_t scalar = clientcore::unicode::decodeScalar(text, offset);
        if (clientcore::unicode::isControl(scalar)) continue;
        const std::string_view bytes = text.substr(start, offset - start);
        result += scalar == U'\uFFFD' && bytes != "\xEF\xBF\xBD" ? std::string_view("\xEF\xBF\xBD") : bytes;
        ++scalars;
    }
    return result;
}

std::string subject(const clientcore::CertificateFingerprint::CertificateNames& names) {
    // Each candidate is taken only when something readable is left of it.
    const auto usable = [](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text) return std::nullopt;
        std::string clean = cleaned(*text);
        if (clean.empty()) return std::nullopt;
        return clean;
    };
    if (auto common = usable(names.commonName)) return *common;
    if (auto dns = usable(names.firstDNSName)) return *dns;
    if (auto organisation = usable(names.organisation)) return *organisation;
    return localized("未提供证书主题");
}

}  // namespace

EnterpriseCertificateInspection inspectionOf(std::string_view certificateDER,
                                             const clientcore::EnterpriseGateway& gateway,
                                             SystemTrust trust) {
    // The key bytes and the names come from the core's strict walk; the key exactly as sent,
    // never re-encoded.
    clientcore::CertificateFingerprint::CertificateSummary read;
    try {
        read = clientcore::CertificateFingerprint::summary(certificateDER);
    } catch (const clientcore::CertificateFingerprint::Failure&) {
        refuse();
    }
    return EnterpriseCertificateInspection{
        .gateway = gateway,
        .subject = subject(read.names),
        .certificateSHA256 = clientcore::sha256HexLower(certificateDER),
        .publicKeyPin = "sha256:" + clientcore::sha256HexLower(read.subjectPublicKeyInfo),
        .systemTrusted = trust == SystemTrust::trusted,
    };
}

}  // namespace tavorin
