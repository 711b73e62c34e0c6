/*
 * Builds the inspection record of a DER certificate from two readers. The core's walk supplies the
 * public key bytes for the pin, and OpenSSL parses the same input for the names shown as the
 * subject. Either reader can refuse the certificate, and both refusals surface as
 * invalidCertificate. Names pass through conversion to UTF-8 and cleaning before one is chosen.
 */
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>

#include "Editors/Gateway/EnterpriseCertificateInspector.h"
#include "Platform/AppMessages.h"
#include "clientcore/CertificateFingerprint.h"
#include "clientcore/support/Sha256.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::EnterpriseCertificateInspector {

namespace {

// Counts scalars that are kept, not bytes: 512 four-byte scalars make 2048 bytes of text.
constexpr std::size_t subjectScalarLimit = 512;

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct NamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

[[noreturn]] void refuse() { throw EnterpriseCertificateError(EnterpriseCertificateError::Case::invalidCertificate); }

// Copies the string out as UTF-8, or gives nothing when it is missing or cannot be converted.
// OpenSSL allocates the converted buffer, so it is freed here after the copy. The length is passed
// on explicitly, so an embedded NUL does not cut the text short.
std::optional<std::string> utf8(const ASN1_STRING* value) {
    if (value == nullptr) return std::nullopt;
    unsigned char* converted = nullptr;
    const int length = ASN1_STRING_to_UTF8(&converted, value);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(converted), static_cast<std::size_t>(length));
    OPENSSL_free(converted);
    return text;
}

// The server chose these bytes: Cc and Cf scalars go (bidirectional overrides, bells),
// broken UTF-8 reads as U+FFFD, and the rest is cut to the limit.
std::string cleaned(std::string_view text) {
    std::string result;
    std::size_t scalars = 0;
    for (std::size_t offset = 0; offset < text.size() && scalars < subjectScalarLimit;) {
        const std::size_t start = offset;
        const char32_t scalar = clientcore::unicode::decodeScalar(text, offset);
        // A dropped scalar does not count towards the limit: "A", U+202E, "B" gives "AB" and two
        // scalars.
        if (clientcore::unicode::isControl(scalar)) continue;
        const std::string_view bytes = text.substr(start, offset - start);
        result += scalar == U'\uFFFD' && bytes != "\xEF\xBF\xBD" ? std::string_view("\xEF\xBF\xBD") : bytes;
        ++scalars;
    }
    return result;
}

// The search starts at -1, before the first entry, so the first of several entries of one kind is
// taken. The entry belongs to the certificate and is not freed here.
std::optional<std::string> nameEntry(X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return std::nullopt;
    return utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

std::optional<std::string> firstDNSName(X509* certificate) {
    const std::unique_ptr<GENERAL_NAMES, NamesFree> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    // Null covers a missing extension as well as one that cannot be decoded; neither makes the
    // certificate invalid, the subject just falls to the next candidate.
    if (!names) return std::nullopt;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), i);
        // The first DNS entry decides: if its text turns out unusable, later ones are not tried.
        if (entry->type == GEN_DNS) return utf8(entry->d.dNSName);
    }
    return std::nullopt;
}

std::string subject(X509* certificate) {
    X509_NAME* name = X509_get_subject_name(certificate);
    // Each candidate is taken only when something readable is left of it.
    const auto usable = [](std::optional<std::string> text) -> std::optional<std::string> {
        if (!text) return std::nullopt;
        std::string clean = cleaned(*text);
        if (clean.empty()) return std::nullopt;
        return clean;
    };
    if (auto common = usable(nameEntry(name, NID_commonName))) return *common;
    if (auto dns = usable(firstDNSName(certificate))) return *dns;
    if (auto organisation = usable(nameEntry(name, NID_organizationName))) return *organisation;
    return localized("未提供证书主题");
}

}  // namespace

// Refuses input that either reader rejects. Both digests run over bytes as received: the
// certificate's over the whole input, the pin's over the key bytes from the walk. systemTrusted is
// only recorded, so an untrusted certificate still gives a result.
EnterpriseCertificateInspection inspection(std::string_view certificateDER,
                                           const clientcore::EnterpriseGateway& gateway, bool systemTrusted) {
    // The key bytes come from the core's strict walk, exactly as sent, never re-encoded.
    std::string keyInfo;
    try {
        keyInfo = clientcore::CertificateFingerprint::subjectPublicKeyInfo(certificateDER);
    } catch (const clientcore::CertificateFingerprint::Failure&) {
        refuse();
    }
    // d2i_X509 moves the pointer it is given, so it gets a separate cursor, which then shows how
    // far it read.
    const auto* cursor = reinterpret_cast<const unsigned char*>(certificateDER.data());
    const std::unique_ptr<X509, X509Free> certificate(
        d2i_X509(nullptr, &cursor, static_cast<long>(certificateDER.size())));
    // The certificate must fill the input exactly. If it takes 900 of 902 bytes, the cursor stops
    // two short of the end and the input is refused.
    if (!certificate || cursor != reinterpret_cast<const unsigned char*>(certificateDER.data()) + certificateDER.size())
        refuse();
    return EnterpriseCertificateInspection{
        .gateway = gateway,
        .subject = subject(certificate.get()),
        .certificateSHA256 = clientcore::sha256HexLower(certificateDER),
        .publicKeyPin = "sha256:" + clientcore::sha256HexLower(keyInfo),
        .systemTrusted = systemTrusted,
    };
}

}  // namespace tavorin::EnterpriseCertificateInspector
