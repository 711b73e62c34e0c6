// The names and the key read in one walk, against what OpenSSL's full parse makes of the same
// certificates, made here, odd ones included.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clientcore/CertificateFingerprint.h"

namespace clientcore {
namespace {

using CertificateFingerprint::CertificateNames;

// The captureless lambda is default-constructed, so wrapping a pointer needs no deleter argument,
// and an empty Owned can be filled later with reset.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// One attribute of the subject. The string type is chosen separately from the bytes, so a row can
// pair text with any encoding.
struct Entry {
    int nid;
    int type;  // an ASN.1 string type; the bytes go in as they are
    std::string bytes;
};

// The recipe for one certificate. Each row names just the fields it needs, in declaration order as
// designated initializers require; the rest keep their defaults.
struct Shape {
    const char* what = "";
    std::vector<Entry> subject = {};
    std::string alternativeNames = {};     // as openssl's configuration writes it; "" for none
    std::string rawAlternativeNames = {};  // the extension's DER value, in place of the above
    // Has no effect while both forms of the alternative names are empty, because no extension is
    // made then.
    int alternativeNameExtensions = 1;     // how many times the extension is added
    // Bytes OpenSSL would not write, put in after signing over a stand-in of the same length.
    std::pair<std::string, std::string> patch = {};
    bool refused = false;  // by both
};

// The static keeps ownership, so callers must not free the key. One key serves every certificate
// here, which saves generating it per row.
EVP_PKEY* key() {
    static Owned<EVP_PKEY, EVP_PKEY_free> made(EVP_EC_gen("P-256"));
    return made.get();
}

std::string derOf(X509* certificate) {
    // Given a null pointer, i2d_X509 allocates the buffer itself; it has to be released with
    // OPENSSL_free after copying.
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    std::string out(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return out;
}

// Builds and signs the certificate through OpenSSL, then applies the patch to the finished bytes.
// Steps that OpenSSL would refuse to encode therefore have to come in through the patch.
std::string certificateOf(const Shape& shape) {
    Owned<X509, X509_free> certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    for (const Entry& entry : shape.subject) {
        // Position -1 appends and set 0 opens a new set, so the entries keep the order of the row.
        // Tests with several common names depend on that order.
        X509_NAME_add_entry_by_NID(name, entry.nid, entry.type,
                                   reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                                   static_cast<int>(entry.bytes.size()), -1, 0);
    }
    // The issuer gets a name of its own, so the subject can stay empty and an issuer's name taken
    // for the subject's would show up in the comparison.
    Owned<X509_NAME, X509_NAME_free> issuer(X509_NAME_new());
    X509_NAME_add_entry_by_txt(issuer.get(), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer.get());
    X509_set_pubkey(certificate.get(), key());
    for (int i = 0; i < shape.alternativeNameExtensions; ++i) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(nullptr);
        // The raw value wins if a row gives both forms.
        if (!shape.rawAlternativeNames.empty()) {
            Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> value(ASN1_OCTET_STRING_new());
            ASN1_OCTET_STRING_set(value.get(),
                                  reinterpret_cast<const unsigned char*>(shape.rawAlternativeNames.data()),
                                  static_cast<int>(shape.rawAlternativeNames.size()));
            extension.reset(X509_EXTENSION_create_by_NID(nullptr, NID_subject_alt_name, 0, value.get()));
        } else if (!shape.alternativeNames.empty()) {
            X509V3_CTX context;
            X509V3_set_ctx_nodb(&context);
            X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
            extension.reset(
                X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, shape.alternativeNames.c_str()));
        }
        if (extension) X509_add_ext(certificate.get(), extension.get(), -1);
    }
    // Signing comes before the patch, so a patched certificate no longer matches its signature.
    // That does not matter here, as both sides just parse.
    EXPECT_GT(X509_sign(certificate.get(), key(), EVP_sha256()), 0);
    std::string der = derOf(certificate.get());
    // The replacement must have the length of the original, or the lengths of all enclosing
    // elements would be wrong and hide the fault under test.
    if (!shape.patch.first.empty()) {
        // The first match is the one in the subject: in the DER the subject comes before the key
        // and the signature, whose bytes differ from run to run.
        const std::size_t at = der.find(shape.patch.first);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) der.replace(at, shape.patch.first.size(), shape.patch.second);
    }
    return der;
}

// The string's type tells OpenSSL how to read the bytes. A negative length means they could not be
// converted, and then there is no buffer to free.
std::optional<std::string> utf8(const ASN1_STRING* value) {
    unsigned char* converted = nullptr;
    const int length = ASN1_STRING_to_UTF8(&converted, value);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(converted), static_cast<std::size_t>(length));
    OPENSSL_free(converted);
    return text;
}

std::optional<std::string> openSSLEntry(X509_NAME* name, int nid) {
    // Searching from -1 starts at the front and returns the first match, so of the common names
    // "first" and "second" the expected one is "first".
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return std::nullopt;
    return utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

// What OpenSSL's full parse makes of the bytes; nothing when it refuses them.
std::optional<CertificateNames> openSSLNames(const std::string& der, std::string& keyInfo) {
    // d2i_X509 moves the pointer it is given, so it works on this local one. It also stops after
    // the certificate and does not mind bytes behind it.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    Owned<X509, X509_free> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate) return std::nullopt;
    unsigned char* key = nullptr;
    const int keyLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &key);
    keyInfo.assign(reinterpret_cast<char*>(key), static_cast<std::size_t>(keyLength));
    OPENSSL_free(key);
    CertificateNames names;
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    names.commonName = openSSLEntry(subject, NID_commonName);
    names.organisation = openSSLEntry(subject, NID_organizationName);
    // Null when the extension is missing, occurs twice or cannot be decoded. The loop tests for
    // that, and the DNS name then stays empty.
    Owned<GENERAL_NAMES, GENERAL_NAMES_free> alternatives(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alternatives.get(), i);
        if (entry->type != GEN_DNS) continue;
        names.firstDNSName = utf8(entry->d.dNSName);
        break;
    }
    return names;
}

// Turns a refusal into an empty result, the same form openSSLNames gives, so the two can be
// compared directly. keyInfo is left alone on refusal.
std::optional<CertificateNames> walkedNames(const std::string& der, std::string& keyInfo) {
    try {
        auto read = CertificateFingerprint::summary(der);
        keyInfo = read.subjectPublicKeyInfo;
        return read.names;
    } catch (const CertificateFingerprint::Failure&) {
        return std::nullopt;
    }
}

// Used for long values: 3000 characters of three bytes make 9000 bytes, so the length needs the
// octets 0x82 0x23 0x28.
std::string repeated(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

TEST(CertificateSummary, ReadsWhatOpenSSLReads) {
    // The explicit size is needed because the text contains zero bytes. Two bytes make a
    // character, so 0x4E 0x2D is U+4E2D.
    const std::string bmpVpn("\0v\0p\0n\x4E\x2D", 8);          // "vpn中"
    // Four bytes make a character here: 0x00000041 is "A" and 0x0001F600 the emoji.
    const std::string universalA("\0\0\0A\0\x01\xF6\x00", 8);  // "A😀"
    // The refused rows break one encoding rule apiece: C0 80 is an overlong U+0000, ED A0 80
    // spells the surrogate U+D800, and 0x11ABCD lies above 0x10FFFF. Some literals are split
    // because a hex escape would swallow a following letter from a to f.
    const std::vector<Shape> shapes = {
        {.what = "no subject"},
        {.what = "no subject, alternative names only", .alternativeNames = "DNS:only.test"},
        {.what = "common name and organisation",
         .subject = {{NID_organizationName, V_ASN1_UTF8STRING, "Corp"},
                     {NID_commonName, V_ASN1_UTF8STRING, "vpn.corp.test"}},
         .alternativeNames = "DNS:first.test"},
        {.what = "several common names",
         .subject = {{NID_commonName, V_ASN1_UTF8STRING, "first"},
                     {NID_commonName, V_ASN1_PRINTABLESTRING, "second"}}},
        {.what = "several organisations",
         .subject = {{NID_organizationName, V_ASN1_PRINTABLESTRING, "One"},
                     {NID_organizationName, V_ASN1_UTF8STRING, "Two"}}},
        {.what = "printable string", .subject = {{NID_commonName, V_ASN1_PRINTABLESTRING, "Gateway 1"}}},
        {.what = "IA5 string", .subject = {{NID_commonName, V_ASN1_IA5STRING, "gw@example.test"}}},
        {.what = "T61 string with a high byte", .subject = {{NID_commonName, V_ASN1_T61STRING, "caf\xE9"}}},
        {.what = "BMP string", .subject = {{NID_commonName, V_ASN1_BMPSTRING, bmpVpn}}},
        {.what = "universal string", .subject = {{NID_commonName, V_ASN1_UNIVERSALSTRING, universalA}}},
        {.what = "UTF-8 string",
         .subject = {{NID_commonName, V_ASN1_UTF8STRING,
                      "网关 \xE2\x80\xAE"
                      "abc"}}},
        {.what = "empty common name",
         .subject = {{NID_commonName, V_ASN1_UTF8STRING, ""}},
         .alternativeNames = "DNS:x.test"},
        {.what = "common name as a bit string", .subject = {{NID_commonName, V_ASN1_BIT_STRING, "\x01"}}},
        {.what = "long common name", .subject = {{NID_commonName, V_ASN1_UTF8STRING, repeated("证", 3000)}}},
        {.what = "IP before DNS", .alternativeNames = "IP:127.0.0.1,IP:::1,DNS:first.test,DNS:second.test"},
        {.what = "only IP and e-mail",
         .subject = {{NID_organizationName, V_ASN1_UTF8STRING, "Corp"}},
         .alternativeNames = "IP:10.0.0.1,email:a@b.test"},
        {.what = "URI, DNS", .alternativeNames = "URI:https://gw.test/,DNS:gw.test"},
        {.what = "many DNS names",
         .alternativeNames =
             "DNS:" + repeated("a", 200) + ".test," + repeated("DNS:n.test,", 400) + "DNS:last.test"},
        {.what = "high bytes in a DNS name",
         .rawAlternativeNames = std::string("\x30\x06\x82\x04"
                                            "g\xFCw\xE9",
                                            8)},
        {.what = "empty DNS name", .rawAlternativeNames = std::string("\x30\x04\x82\x00\x82\x00", 6)},
        // What neither accepts.
        {.what = "UTF-8 string that is not UTF-8",
         .subject = {{NID_commonName, V_ASN1_UTF8STRING, "aQQ"}},
         .patch = {"aQQ", "a\xC0\x80"},
         .refused = true},
        {.what = "UTF-8 surrogate",
         .subject = {{NID_organizationName, V_ASN1_UTF8STRING, "QQQ"}},
         .patch = {"QQQ", "\xED\xA0\x80"},
         .refused = true},
        {.what = "BMP string of odd length",
         .subject = {{NID_commonName, V_ASN1_UTF8STRING, "QQQ"}},
         .patch = {"\x0C\x03QQQ", std::string("\x1E\x03\0a\0", 5)},
         .refused = true},
        {.what = "universal string past U+10FFFF",
         .subject = {{NID_organizationName, V_ASN1_UNIVERSALSTRING, std::string("\0\x10\xAB\xCD", 4)}},
         .patch = {std::string("\0\x10\xAB\xCD", 4), std::string("\0\x11\xAB\xCD", 4)},
         .refused = true},
        {.what = "BMP surrogate",
         .subject = {{NID_commonName, V_ASN1_BMPSTRING, std::string("\x4E\x2D", 2)}},
         .patch = {std::string("\x1E\x02\x4E\x2D", 4), std::string("\x1E\x02\xD8\x00", 4)},
         .refused = true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const std::string der = certificateOf(shape);
        std::string expectedKey;
        std::string walkedKey;
        const auto expected = openSSLNames(der, expectedKey);
        const auto walked = walkedNames(der, walkedKey);
        // Holds OpenSSL to what the row says, so a row whose patch missed its aim fails here and
        // does not pass as agreement.
        EXPECT_EQ(expected.has_value(), !shape.refused);
        // Must be an ASSERT: the lines below dereference both results, and the check before them
        // looks at just one.
        ASSERT_EQ(walked.has_value(), expected.has_value());
        if (!expected) continue;
        EXPECT_EQ(walked->commonName, expected->commonName);
        EXPECT_EQ(walked->organisation, expected->organisation);
        EXPECT_EQ(walked->firstDNSName, expected->firstDNSName);
        EXPECT_EQ(walkedKey, expectedKey);
    }
}

bool refused(const std::string& der) {
    try {
        CertificateFingerprint::summary(der);
        return false;
    } catch (const CertificateFingerprint::Failure&) {
        return true;
    }
}

// Where the walk is stricter than OpenSSL's parse, which keeps these certificates.
TEST(CertificateSummary, RefusesWhatLeavesTheNamesInDoubt) {
    // Two lists of alternative names: which one a reader shows is anybody's guess.
    EXPECT_TRUE(refused(certificateOf({.alternativeNames = "DNS:a.test", .alternativeNameExtensions = 2})));
    // Alternative names that are not a list of general names, or have bytes after it.
    for (const std::string& value :
         {std::string("\x04\x02"
                      "ab",
                      4),
          std::string("\x30\x03\x89\x01x", 5), std::string("\x30\x03\x82\x01x\x00", 6),
          std::string("\x30\x03\x82\x81\x01x", 6)}) {
        SCOPED_TRACE(value.size());
        // The four values in turn: an octet string in place of the list, tag 9 where general names
        // end at 8, a stray byte after the list, and a length of 1 written as 0x81 0x01.
        EXPECT_TRUE(refused(certificateOf({.rawAlternativeNames = value})));
    }
    // The control: a list with the single DNS name "x" passes, so the refusals above are due to
    // their small differences.
    EXPECT_FALSE(refused(certificateOf({.rawAlternativeNames = std::string("\x30\x03\x82\x01x", 5)})));
    // A name's text in the constructed form BER allows and DER does not.
    const std::string constructed = certificateOf({.subject = {{NID_commonName, V_ASN1_UTF8STRING, "QQQ"}},
                                                   .patch = {"\x0C\x03QQQ", "\x2C\x03\x0C\x01Q"}});
    // 0x2C is the UTF-8 string tag 0x0C with the constructed bit 0x20 set, holding a smaller
    // string "Q". Extracting the key alone does not need the name's text and accepts this; the
    // summary must read the text and refuses.
    EXPECT_NO_THROW(CertificateFingerprint::subjectPublicKeyInfo(constructed));
    EXPECT_TRUE(refused(constructed));
}

// The summary must be as strict about the outer bytes as the key extraction: no prefix passes, nor
// does one extra zero byte at the end.
TEST(CertificateSummary, RefusesWhatTheKeyExtractionRefuses) {
    const std::string der = certificateOf({.subject = {{NID_commonName, V_ASN1_UTF8STRING, "vpn.test"}}});
    for (std::size_t length = 0; length < der.size(); ++length)
        EXPECT_TRUE(refused(der.substr(0, length))) << length;
    EXPECT_TRUE(refused(der + '\0'));
}

}  // namespace
}  // namespace clientcore
