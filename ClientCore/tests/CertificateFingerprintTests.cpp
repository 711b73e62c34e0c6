/*
 * Checks that subjectPublicKeyInfo returns a certificate's encoded public key unchanged and
 * refuses malformed DER. Certificates made by OpenSSL come with OpenSSL's own encoding of the key
 * to compare against, and one of them is also cut short and lengthened. Hand-built ones come from
 * Parts, whose fields hold one encoded element apiece: a test alters a field and certificate()
 * assembles the whole with fresh enclosing lengths, so the intended fault is the one left to find.
 * Refusals go through refused(), which also checks the kind of failure.
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientcore/CertificateFingerprint.h"
#include "clientcore/support/Sha256.h"

namespace clientcore {
namespace {

using CertificateFingerprint::subjectPublicKeyInfo;

// Exceptions of another type are not caught, so they fail the test instead of passing as a
// refusal.
bool refused(const std::string& der) {
    try {
        subjectPublicKeyInfo(der);
        return false;
    } catch (const CertificateFingerprint::Failure& failure) {
        EXPECT_EQ(failure.errorCase(), CertificateFingerprint::Failure::Case::invalidCertificate);
        return true;
    }
}

// ---- Certificates made by OpenSSL, whose own encoding of the public key is the oracle.

struct Issued {
    std::string certificate;
    std::string publicKey;  // i2d_PUBKEY
};

// The deleter is the type of a captureless lambda, so an Owned is built from the pointer alone,
// with no function to pass along.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

std::string derOf(int length, const std::function<int(unsigned char**)>& write) {
    std::string out(static_cast<std::size_t>(length), '\0');
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    // The i2d functions move the pointer past what they wrote, so they get this separate cursor.
    write(&cursor);
    return out;
}

// The version is the encoded number, one less than the spoken one: 2 makes an X.509 v3 certificate
// and 0 a v1. Extensions belong to v3, hence the condition below.
Issued issue(EVP_PKEY* key, long version) {
    Owned<X509, X509_free> certificate(X509_new());
    X509_set_version(certificate.get(), version);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 0x1234567);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("vpn.example.com"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key);
    if (version == 2) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:vpn.example.com"));
        X509_add_ext(certificate.get(), extension.get(), -1);
    }
    EXPECT_GT(X509_sign(certificate.get(), key, EVP_sha256()), 0);

    X509* raw = certificate.get();
    // Each i2d function runs twice: with a null output it just returns the length, which sizes the
    // string for the second run.
    return Issued{derOf(i2d_X509(raw, nullptr), [&](unsigned char** out) { return i2d_X509(raw, out); }),
                  derOf(i2d_PUBKEY(key, nullptr), [&](unsigned char** out) { return i2d_PUBKEY(key, out); })};
}

// Built on first use and shared, since generating an RSA key is slow. The order matters to callers
// that index it: RSA v3, EC v3, EC v1.
const std::vector<Issued>& issuedCertificates() {
    static const std::vector<Issued> issued = [] {
        Owned<EVP_PKEY, EVP_PKEY_free> rsa(EVP_RSA_gen(2048));
        Owned<EVP_PKEY, EVP_PKEY_free> ec(EVP_EC_gen("P-256"));
        return std::vector<Issued>{issue(rsa.get(), 2), issue(ec.get(), 2), issue(ec.get(), 0)};
    }();
    return issued;
}

TEST(CertificateFingerprint, ExtractsWhatOpenSSLEncodes) {
    for (const Issued& issued : issuedCertificates()) {
        const std::string keyInfo = subjectPublicKeyInfo(issued.certificate);
        EXPECT_EQ(keyInfo, issued.publicKey);

        unsigned char digest[SHA256_DIGEST_LENGTH];
        // OpenSSL hashes the same bytes, which checks sha256HexLower independently.
        SHA256(reinterpret_cast<const unsigned char*>(keyInfo.data()), keyInfo.size(), digest);
        EXPECT_EQ("sha256:" + sha256HexLower(keyInfo), "sha256:" + hexLower(digest, sizeof digest));
    }
}

// A cut at any point leaves an element with fewer bytes than its header announces, or no whole
// header. The appended bytes test the opposite: the outer element must end exactly where the input
// does.
TEST(CertificateFingerprint, RefusesEveryTruncationAndTrailingBytes) {
    const std::string& certificate = issuedCertificates()[1].certificate;
    for (std::size_t length = 0; length < certificate.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(refused(certificate.substr(0, length)));
    }
    EXPECT_TRUE(refused(certificate + '\0'));
    EXPECT_TRUE(refused(certificate + certificate));
}

// ---- Hand-built DER, to place one fault anywhere in an otherwise valid certificate.

std::string minimalLength(std::size_t length) {
    // DER wants the shortest form. Up to 127 the length is a single octet; above that, a count
    // octet comes first: 140 becomes 0x81 0x8C and 256 becomes 0x82 0x01 0x00.
    if (length < 0x80) return std::string(1, static_cast<char>(length));
    std::string octets;
    for (std::size_t rest = length; rest != 0; rest >>= 8)
        octets.insert(octets.begin(), static_cast<char>(rest & 0xFF));
    return static_cast<char>(0x80 | octets.size()) + octets;
}

// The length octets go in unchecked, so a test can give a length that is wrong or badly written.
std::string tlv(std::uint8_t tag, const std::string& content, const std::string& lengthOctets) {
    return static_cast<char>(tag) + lengthOctets + content;
}

std::string tlv(std::uint8_t tag, const std::string& content) {
    return tlv(tag, content, minimalLength(content.size()));
}

std::string seq(const std::vector<std::string>& parts) {
    std::string content;
    for (const std::string& part : parts) content += part;
    return tlv(0x30, content);
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) out.push_back(static_cast<char>(value));
    return out;
}

const std::string sha256WithRSA = tlv(0x06, bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}));
const std::string commonName = tlv(0x06, bytes({0x55, 0x04, 0x03}));
const std::string ecPublicKey = tlv(0x06, bytes({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}));
const std::string prime256 = tlv(0x06, bytes({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}));

// Nests as X.509 names do: a sequence of sets, each holding a sequence of attribute type and UTF-8
// text.
std::string nameOf(const std::string& attributeType, const std::string& text) {
    return seq({tlv(0x31, seq({attributeType, tlv(0x0C, text)}))});
}

// The defaults form a certificate that is accepted. Clearing a field leaves its element out
// altogether, because certificate() just joins the strings.
struct Parts {
    std::string version = tlv(0xA0, tlv(0x02, bytes({0x02})));
    // The leading 0x00 is required here: 0x9A has its top bit set and would otherwise make the
    // number negative.
    std::string serial = tlv(0x02, bytes({0x00, 0x9A, 0x10}));
    std::string signature = seq({sha256WithRSA, tlv(0x05, "")});
    std::string issuer = nameOf(commonName, "Example CA");
    std::string validity = seq({tlv(0x17, "250101000000Z"), tlv(0x17, "350101000000Z")});
    std::string subject = nameOf(commonName, "vpn.example.com");
    // The first byte of a bit string counts the unused bits at its end, so 0x00 means whole bytes.
    // The 0x04 and 64 filler bytes have the size of an uncompressed P-256 point.
    std::string keyInfo =
        seq({seq({ecPublicKey, prime256}), tlv(0x03, bytes({0x00, 0x04}) + std::string(64, '\x11'))});
    // 140 bytes of content push this length and those around it past 127, so the accepted
    // certificate exercises the long form too.
    std::string extensions =
        tlv(0xA3, seq({seq({tlv(0x06, bytes({0x55, 0x1D, 0x11})), tlv(0x04, std::string(140, 'x'))})}));
    std::string signatureValue = tlv(0x03, bytes({0x00}) + std::string(256, '\x5A'));

    std::string certificate() const {
        // The signature algorithm stands both inside the signed part and after it. Sharing one
        // field keeps the two alike, and a fault put in it appears in both places.
        return seq({seq({version, serial, signature, issuer, validity, subject, keyInfo, extensions}),
                    signature, signatureValue});
    }
};

TEST(CertificateFingerprint, AcceptsTheHandBuiltCertificate) {
    const Parts parts;
    EXPECT_EQ(subjectPublicKeyInfo(parts.certificate()), parts.keyInfo);

    Parts versionOne = parts;
    // Version 1 is the default, which DER expresses by leaving the element out.
    versionOne.version.clear();
    EXPECT_EQ(subjectPublicKeyInfo(versionOne.certificate()), parts.keyInfo);

    Parts bareAlgorithm = parts;  // an algorithm without parameters
    bareAlgorithm.keyInfo = seq({seq({ecPublicKey}), tlv(0x03, bytes({0x00, 0x04, 0x01}))});
    EXPECT_EQ(subjectPublicKeyInfo(bareAlgorithm.certificate()), bareAlgorithm.keyInfo);
}

// Each case changes one part; `accepted` says whether the certificate must still pass.
struct Fault {
    // The name shown by SCOPED_TRACE when the case fails.
    std::string what;
    std::function<void(Parts&)> change;
    bool accepted = false;
};

// Adds that many sequences around the element, so `inner` ends up `levels` deeper than where the
// result is placed.
std::string nested(int levels, const std::string& inner) {
    std::string element = inner;
    for (int i = 0; i < levels; ++i) element = seq({element});
    return element;
}

TEST(CertificateFingerprint, RefusesMalformedDERAnywhere) {
    const std::string extensionOid = tlv(0x06, bytes({0x55, 0x1D, 0x11}));
    // The accepted rows sit next to refused ones that differ little, to show that a check does not
    // reach too far.
    const std::vector<Fault> faults = {
        {"version 3", [](Parts& p) { p.version = tlv(0xA0, tlv(0x02, bytes({0x03}))); }},
        {"version of two bytes",
         [](Parts& p) {
             // 0x01 0x00 is 256 in its shortest form, so the integer's encoding is not the fault
             // here; the version itself is.
             p.version = tlv(0xA0, tlv(0x02, bytes({0x01, 0x00})));
         }},
        {"version 0 explicit", [](Parts& p) { p.version = tlv(0xA0, tlv(0x02, bytes({0x00}))); }, true},
        {"version with two children",
         [](Parts& p) { p.version = tlv(0xA0, tlv(0x02, bytes({0x02})) + tlv(0x02, bytes({0x02}))); }},
        {"serial with unneeded 0x00",
         [](Parts& p) {
             // 0x7F has its top bit clear and is positive by itself, so the zero before it is
             // padding.
             p.serial = tlv(0x02, bytes({0x00, 0x7F}));
         }},
        {"serial with unneeded 0xFF",
         [](Parts& p) {
             // 0x80 alone already means -128, so the 0xFF adds nothing.
             p.serial = tlv(0x02, bytes({0xFF, 0x80}));
         }},
        {"serial 0xFF 0x7F",
         [](Parts& p) {
             // This is -129, which does not fit in one byte; without the 0xFF, 0x7F would read as
             // 127.
             p.serial = tlv(0x02, bytes({0xFF, 0x7F}));
         },
         true},
        {"empty serial", [](Parts& p) { p.serial = tlv(0x02, ""); }},
        {"serial as a string", [](Parts& p) { p.serial = tlv(0x04, bytes({0x01})); }},
        {"short length in long form (serial)",
         [](Parts& p) {
             // A length of 3 fits in a single octet, so 0x81 0x03 is not the shortest form
             // although it gives the right number.
             p.serial = tlv(0x02, bytes({0x00, 0x9A, 0x10}), bytes({0x81, 0x03}));
         }},
        {"short length in long form (subject text)",
         [](Parts& p) {
             // The same fault four elements deep, which is found only if the inside of a name is
             // walked as well.
             p.subject = seq({tlv(0x31, seq({commonName, tlv(0x0C, "vpn", bytes({0x81, 0x03}))}))});
         }},
        {"long length with leading zero (extension)",
         [=](Parts& p) {
             // The shortest form of 140 is 0x81 0x8C; the extra zero octet makes it longer without
             // changing the value.
             p.extensions =
                 tlv(0xA3,
                     seq({seq({extensionOid, tlv(0x04, std::string(140, 'x'), bytes({0x82, 0x00, 140}))})}));
         }},
        {"five length octets",
         [](Parts& p) {
             // The five octets spell 2, the true size of the content, so only the number of octets
             // is at fault.
             p.signatureValue = tlv(0x03, bytes({0x00, 0x01}), bytes({0x85, 0, 0, 0, 0, 2}));
         }},
        {"indefinite length",
         [](Parts& p) {
             // 0x80 announces a length that is ended by two zero bytes. BER allows this, DER does
             // not.
             p.validity = tlv(0x30, tlv(0x17, "250101000000Z") + bytes({0x00, 0x00}), bytes({0x80}));
         }},
        {"tag 0x00 inside the name",
         [](Parts& p) {
             // Tag 0x00 is reserved for the end marker of indefinite lengths and is no element of
             // its own.
             p.issuer = seq({tlv(0x31, seq({commonName, tlv(0x00, "x")}))});
         }},
        {"high tag number", [](Parts& p) { p.subject = seq({tlv(0x1F, "x")}); }},
        {"child overruns its parent",
         [](Parts& p) { p.validity = tlv(0x30, tlv(0x17, "250101000000Z").substr(0, 8)); }},
        {"object identifier ending high",
         [](Parts& p) {
             // A set top bit means that more bytes follow, so an identifier ending in 0x83 stops
             // in the middle of a number.
             p.issuer = nameOf(tlv(0x06, bytes({0x55, 0x04, 0x83})), "CA");
         }},
        {"sub-identifier beginning 0x80",
         [](Parts& p) {
             // A first byte of 0x80 carries seven zero bits, which is padding in front of the
             // number.
             p.subject = nameOf(tlv(0x06, bytes({0x55, 0x80, 0x04, 0x03})), "vpn");
         }},
        {"sub-identifier 0x81 0x00",
         [](Parts& p) {
             // This reads as 1 * 128 + 0 = 128. The zero is the last digit and not padding, so the
             // form is the shortest.
             p.subject = nameOf(tlv(0x06, bytes({0x55, 0x81, 0x00})), "vpn");
         },
         true},
        {"empty object identifier",
         [](Parts& p) {
             p.signature = seq({tlv(0x06, ""), tlv(0x05, "")});
         }},
        {"public key with unused bits",
         [](Parts& p) {
             // One unused bit is declared and the lowest bit of 0x10 is clear, so the bit string
             // is well formed; a public key must still fill whole bytes.
             p.keyInfo = seq({seq({ecPublicKey, prime256}), tlv(0x03, bytes({0x01, 0x04, 0x10}))});
         }},
        {"public key of one byte",
         [](Parts& p) {
             // The one byte is the count of unused bits, which leaves no key at all.
             p.keyInfo = seq({seq({ecPublicKey, prime256}), tlv(0x03, bytes({0x00}))});
         }},
        {"bit string with padding bits set",
         [](Parts& p) {
             // A count of 3 requires the three lowest bits of the last byte to be zero, and 0xFF
             // has them set.
             p.signatureValue = tlv(0x03, bytes({0x03, 0xFF}));
         }},
        {"bit string padding bits clear",
         [](Parts& p) {
             // 0xF8 is 1111 1000 in binary, so the three unused bits are zero.
             p.signatureValue = tlv(0x03, bytes({0x03, 0xF8}));
         },
         true},
        {"bit string count above 7",
         [](Parts& p) {
             // The last byte has eight bits and at least one is in use, so the count ranges from 0
             // to 7.
             p.signatureValue = tlv(0x03, bytes({0x08, 0x00}));
         }},
        {"bit string of only a non-zero count",
         [](Parts& p) { p.signatureValue = tlv(0x03, bytes({0x01})); }},
        {"empty bit string", [](Parts& p) { p.signatureValue = tlv(0x03, ""); }},
        {"key algorithm not an identifier",
         [](Parts& p) {
             p.keyInfo = seq({seq({tlv(0x05, ""), prime256}), tlv(0x03, bytes({0, 4}))});
         }},
        {"key algorithm with three children",
         [](Parts& p) {
             p.keyInfo = seq({seq({ecPublicKey, prime256, prime256}), tlv(0x03, bytes({0, 4}))});
         }},
        {"key info with three children",
         [](Parts& p) {
             p.keyInfo = seq({seq({ecPublicKey}), tlv(0x03, bytes({0, 4})), tlv(0x05, "")});
         }},
        {"missing subject",
         [](Parts& p) {
             // The key moves into the place of the subject, and the extensions then stand where
             // the key is expected.
             p.subject = p.keyInfo;
             p.keyInfo.clear();
         }},
        {"subject as a set", [](Parts& p) { p.subject = tlv(0x31, ""); }},
        // Depths: certificate 0, TBSCertificate 1, [3] 2, extensions 3; what is nested inside
        // the extensions starts at depth 4, and depth 15 is the deepest allowed.
        {"sixteen levels", [](Parts& p) { p.extensions = tlv(0xA3, seq({nested(11, tlv(0x05, ""))})); },
         true},
        {"seventeen levels", [](Parts& p) { p.extensions = tlv(0xA3, seq({nested(12, tlv(0x05, ""))})); }},
        // Issuer 2, its set 3, the attribute 4: the text below eleven more levels is at depth 16.
        {"seventeen levels in the name",
         [](Parts& p) {
             p.issuer = seq({tlv(0x31, seq({commonName, nested(11, tlv(0x0C, "x"))}))});
         }},
        {"sixteen levels in the name",
         [](Parts& p) {
             // The ten sequences take depths 5 to 14, which puts the text at 15, the last depth
             // allowed.
             p.issuer = seq({tlv(0x31, seq({commonName, nested(10, tlv(0x0C, "x"))}))});
         },
         true},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // A fresh set for each case, so that faults do not add up.
        Parts parts;
        fault.change(parts);
        EXPECT_EQ(refused(parts.certificate()), !fault.accepted);
    }
}

TEST(CertificateFingerprint, RefusesWrongOuterShapes) {
    const Parts parts;
    const std::string tbs = seq({parts.version, parts.serial, parts.signature, parts.issuer, parts.validity,
                                 parts.subject, parts.keyInfo});
    // The control: this inner part is accepted without extensions, so the refusals below come from
    // the outer shape.
    EXPECT_FALSE(refused(seq({tbs, parts.signature, parts.signatureValue})));
    EXPECT_TRUE(refused(""));
    EXPECT_TRUE(refused(bytes({0x30})));
    EXPECT_TRUE(refused(bytes({0x30, 0x00})));
    EXPECT_TRUE(refused(seq({tbs, parts.signature})));
    EXPECT_TRUE(refused(seq({tbs, parts.signature, parts.signatureValue, tlv(0x05, "")})));
    EXPECT_TRUE(refused(seq({tbs, parts.signature, tlv(0x04, "sig")})));
    // The content is that of the accepted control; just the outer tag differs, a set in place of a
    // sequence.
    EXPECT_TRUE(refused(tlv(0x31, tbs + parts.signature + parts.signatureValue)));
}

// A well-formed certificate of exactly `size` bytes, padded inside an extension.
std::string certificateOfSize(std::size_t size) {
    Parts parts;
    parts.extensions.clear();
    // `size` must exceed this by at least 32, since the subtraction below is unsigned.
    const std::size_t bare = parts.certificate().size();
    // The extension's own headers and the longer enclosing lengths take fewer than 32 bytes.
    for (std::size_t padding = size - bare - 32; padding < size; ++padding) {
        parts.extensions = tlv(
            0xA3, seq({seq({tlv(0x06, bytes({0x55, 0x1D, 0x11})), tlv(0x04, std::string(padding, 'x'))})}));
        const std::string certificate = parts.certificate();
        if (certificate.size() == size) return certificate;
        // Certificates grow with the padding, so once past the size no later step can match.
        if (certificate.size() > size) break;
    }
    ADD_FAILURE() << "no certificate of " << size << " bytes";
    return {};
}

// The limit is 1024 * 1024 = 1048576 bytes, itself still accepted. Both certificates are padded
// alike, so the one extra byte decides.
TEST(CertificateFingerprint, BoundsTheInputSize) {
    EXPECT_EQ(subjectPublicKeyInfo(certificateOfSize(1048576)), Parts().keyInfo);
    EXPECT_TRUE(refused(certificateOfSize(1048577)));
}

}  // namespace
}  // namespace clientcore
