// The look at a gateway's certificate against local TLS servers with certificates made here,
// and the record built from certificate bytes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QRegularExpression>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Editors/Gateway/EnterpriseCertificateInspector.h"
#include "clientcore/support/Sha256.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace tavorin::test {
namespace {

using namespace std::chrono_literals;
using clientcore::EnterpriseGateway;
namespace Inspector = EnterpriseCertificateInspector;
using Case = EnterpriseCertificateError::Case;

// What OpenSSL itself makes of the certificate: the digest of its DER and of its key's DER.
struct Figures {
    // The digest stands as 64 lowercase hex digits with no prefix, while the pin below carries
    // "sha256:" before its digits.
    std::string certificateSHA256;
    std::string publicKeyPin;
};

// Works the figures out from the raw DER with OpenSSL alone, so comparing them with a result also
// checks the inspector's own hashing. The parsed certificate and the encoded key are both freed
// before the return.
Figures openSSLFigures(const TestServerIdentity& identity) {
    const std::string der = identity.certificateDER();
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a cursor of its
    // own.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    Figures figures{clientcore::hexLower(digest, length), {}};
    // A null pointer makes i2d_X509_PUBKEY allocate the buffer itself, which is why OPENSSL_free
    // releases it. The encoding covers the whole public key structure, its algorithm included, and
    // not just the key bits.
    unsigned char* key = nullptr;
    const int keyLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &key);
    EVP_Digest(key, static_cast<std::size_t>(keyLength), digest, &length, EVP_sha256(), nullptr);
    OPENSSL_free(key);
    X509_free(certificate);
    // The digest buffer has been used twice. The certificate's digest was already turned into hex
    // in figures before the key's digest overwrote it.
    figures.publicKeyPin = "sha256:" + clientcore::hexLower(digest, length);
    return figures;
}

class InspectorTest : public ::testing::Test {
   protected:
    // The client configuration comes from the fixture's own authority, so the verdict in these
    // tests turns on that authority and needs nothing installed on the machine.
    Inspector::Options trusting(std::chrono::milliseconds deadline = 10s) const {
        return {deadline, authority.clientConfiguration()};
    }

    // Waits for the task to end and lets its exception through, so callers can use EXPECT_THROW or
    // failure() around it.
    EnterpriseCertificateInspection inspect(const std::string& host, int port, CancellationToken token = {},
                                            std::chrono::milliseconds deadline = 10s) {
        return test::waitFor(Inspector::inspect(EnterpriseGateway(host, port), token, trusting(deadline)));
    }

    // Returns the case of the error that run throws. An exception of another type is not caught
    // here and fails the test by itself.
    static Case failure(const std::function<void()>& run) {
        try {
            run();
        } catch (const EnterpriseCertificateError& error) {
            return error.errorCase();
        }
        // The value returned below only satisfies the signature; the test has already been marked
        // as failed here.
        ADD_FAILURE() << "no error";
        return Case::gatewayChanged;
    }

    // Every connection has ended and not one byte of application data arrived.
    static void expectNothingSent(const TlsTestServer& server) {
        // The counts are read only after the connections have ended, since a zero read earlier
        // could just mean that the bytes were still on their way.
        ASSERT_TRUE(waitUntil([&] { return server.finishedConnectionCount() == server.connectionCount(); }));
        // Without a connection the two zero checks below would pass while proving nothing.
        EXPECT_GE(server.connectionCount(), 1u);
        EXPECT_EQ(server.applicationBytes(), 0u);
        EXPECT_EQ(server.requestCount(), 0u);
    }

    // Server identities and client options must come from this one authority, or the trusted cases
    // would be untrusted.
    TestCertificateAuthority authority;
};

// Port 443 is left out as the default of https, any other port is kept, and an IPv6 address gets
// brackets so that its colons are not taken for the port's.
TEST(EnterpriseCertificateTarget, IsTheDisplayAddressAsHttps) {
    EXPECT_EQ(Inspector::target(EnterpriseGateway("vpn.example.test", 443)), "https://vpn.example.test/");
    EXPECT_EQ(Inspector::target(EnterpriseGateway("vpn.example.test", 8443)),
              "https://vpn.example.test:8443/");
    EXPECT_EQ(Inspector::target(EnterpriseGateway("::1", 8443)), "https://[::1]:8443/");
    EXPECT_EQ(Inspector::target(EnterpriseGateway("::1", 443)), "https://[::1]/");
}

TEST_F(InspectorTest, TrustsTheAuthorityByNameAndByAddressWithoutSendingAByte) {
    TestServerIdentity identity(authority, {});
    const Figures expected = openSSLFigures(identity);
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        // A new server for each host starts its counters at zero, while both present the same
        // identity, so the expected figures are worked out once.
        TlsTestServer server(identity);
        const auto result = inspect(host, server.port());
        EXPECT_TRUE(result.systemTrusted);
        EXPECT_EQ(result.gateway, EnterpriseGateway(host, server.port()));
        // The subject is read from the certificate and not from the host dialled, so it stays the
        // same when the host is "localhost".
        EXPECT_EQ(result.subject, "127.0.0.1");
        EXPECT_EQ(result.certificateSHA256, expected.certificateSHA256);
        EXPECT_EQ(result.publicKeyPin, expected.publicKeyPin);
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$")
                        .match(QString::fromStdString(result.certificateSHA256))
                        .hasMatch());
        EXPECT_TRUE(QRegularExpression("^sha256:[0-9a-f]{64}$")
                        .match(QString::fromStdString(result.publicKeyPin))
                        .hasMatch());
        expectNothingSent(server);
    }
}

// Three separate reasons for distrust: no known issuer, a name that does not match the host, and a
// validity that has passed. Each must come back as a record, not as an exception, so that the user
// can still compare the fingerprint.
TEST_F(InspectorTest, AnUntrustedCertificateIsAResultWithItsFigures) {
    const struct {
        const char* name;
        ServerCertificateOptions options;
        const char* subject;
    } cases[] = {
        {"self-signed", {.commonName = "Self Signed Gateway", .selfSigned = true}, "Self Signed Gateway"},
        {"wrong name", {.commonName = "other.test", .subjectAltName = "DNS:other.test"}, "other.test"},
        {"expired", {.expired = true}, "127.0.0.1"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TestServerIdentity identity(authority, item.options);
        TlsTestServer server(identity);
        const auto result = inspect("127.0.0.1", server.port());
        const Figures expected = openSSLFigures(identity);
        EXPECT_FALSE(result.systemTrusted);
        EXPECT_EQ(result.subject, item.subject);
        EXPECT_EQ(result.certificateSHA256, expected.certificateSHA256);
        EXPECT_EQ(result.publicKeyPin, expected.publicKeyPin);
        expectNothingSent(server);
    }
}

TEST_F(InspectorTest, NoCertificateInTimeIsTheNetworkError) {
    // One port accepts and says nothing, one refuses, and one answers with bytes that are not TLS.
    // The caller sees the same error for all three.
    RawTcpListener silent(RawTcpListener::Behaviour::silent);
    RawTcpListener refusing(RawTcpListener::Behaviour::refusing);
    RawTcpListener garbage(RawTcpListener::Behaviour::garbage);
    for (const int port : {silent.port(), refusing.port(), garbage.port()}) {
        SCOPED_TRACE(port);
        const auto started = std::chrono::steady_clock::now();
        // The short deadline matters for the silent port. The limit of 5s below leaves room for a
        // slow machine, yet stays under the default deadline of 10s, so a deadline that was
        // ignored would show.
        EXPECT_EQ(failure([&] { inspect("127.0.0.1", port, {}, 300ms); }), Case::network);
        // The deadline ends a silent server's wait; nothing waits longer.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
    EXPECT_EQ(EnterpriseCertificateError(Case::network).message(),
              "无法检查网关证书，请检查网关地址和网络连接。");
}

TEST_F(InspectorTest, CancellingAtAnyMomentEndsOnceWithTheCancellation) {
    TlsTestServer server(authority);
    CancellationToken before;
    before.cancel();
    // A token cancelled beforehand must stop the check before it opens a connection, which the
    // count of zero below confirms.
    EXPECT_THROW(inspect("127.0.0.1", server.port(), before), CancellationError);
    EXPECT_EQ(server.connectionCount(), 0u);

    // A handshake that never completes, ended by the token long before its deadline.
    RawTcpListener silent(RawTcpListener::Behaviour::silent);
    // The delay runs through 0, 1, 2 and 3 ms five times over, so the cancellation falls at
    // different stages of connecting. With a deadline of 60s only the token can end a round this
    // soon.
    for (int round = 0; round < 20; ++round) {
        CancellationToken during;
        // The lambda holds a copy of the token; copies share one state, so cancelling it reaches
        // the running check.
        QTimer::singleShot(round % 4, [during] { during.cancel(); });
        EXPECT_THROW(inspect("127.0.0.1", silent.port(), during, 60s), CancellationError);
    }

    // Cancelling once the result is there must change nothing. This check also supplies the one
    // connection that expectNothingSent needs, as the first attempt made none.
    CancellationToken after;
    const auto result = inspect("127.0.0.1", server.port(), after);
    after.cancel();
    EXPECT_TRUE(result.systemTrusted);
    expectNothingSent(server);
}

TEST_F(InspectorTest, ParallelInspectionsShareNothing) {
    // Held by pointer so that growth of the vectors moves neither an identity nor a server. The
    // identities are declared first and therefore outlive the servers built on them.
    std::vector<std::unique_ptr<TestServerIdentity>> identities;
    std::vector<std::unique_ptr<TlsTestServer>> servers;
    std::vector<QCoro::Task<EnterpriseCertificateInspection>> running;
    for (int i = 0; i < 8; ++i) {
        // Even numbers are signed by the authority and odd ones sign themselves, so gateway-4 must
        // be trusted and gateway-3 must not.
        identities.push_back(std::make_unique<TestServerIdentity>(
            authority, ServerCertificateOptions{.commonName = "gateway-" + std::to_string(i),
                                                .selfSigned = i % 2 == 1}));
        servers.push_back(std::make_unique<TlsTestServer>(*identities.back()));
    }
    // All eight checks are started before the first is waited for, since a QCoro task begins
    // running when it is called. A mix-up between them would show as a wrong name, verdict or
    // digest below.
    for (int i = 0; i < 8; ++i)
        running.push_back(
            Inspector::inspect(EnterpriseGateway("127.0.0.1", servers[i]->port()), {}, trusting()));
    for (int i = 0; i < 8; ++i) {
        const auto result = test::waitFor(std::move(running[i]));
        EXPECT_EQ(result.subject, "gateway-" + std::to_string(i));
        EXPECT_EQ(result.systemTrusted, i % 2 == 0);
        EXPECT_EQ(result.certificateSHA256, openSSLFigures(*identities[i]).certificateSHA256);
        expectNothingSent(*servers[i]);
    }
}

// The record builder, on certificates made here.
class RecordTest : public ::testing::Test {
   protected:
    // Builds the record straight from the bytes, with no connection. The gateway and the verdict
    // passed here are only filler, as the caller looks at the subject alone.
    std::string subjectOf(const ServerCertificateOptions& options) {
        const TestServerIdentity identity(authority, options);
        return inspectionOf(identity.certificateDER(), EnterpriseGateway("vpn.example.test", 443),
                            SystemTrust::untrusted)
            .subject;
    }

    TestCertificateAuthority authority;
};

TEST_F(RecordTest, TheSubjectIsTheFirstReadableNameCleaned) {
    // The character takes three bytes in UTF-8, so 600 of them are 1800 bytes. The expected cut at
    // 512 characters is 1536 bytes, which shows that the limit counts characters and that none is
    // split.
    std::string long600;
    for (int i = 0; i < 600; ++i) long600 += "证";
    std::string long512;
    for (int i = 0; i < 512; ++i) long512 += "证";
    const struct {
        ServerCertificateOptions options;
        std::string subject;
    } cases[] = {
        {{.commonName = "vpn.corp.test", .organisation = "Corp", .subjectAltName = "DNS:first.test"},
         "vpn.corp.test"},
        {{.commonName = "",
          .organisation = "Corp",
          .subjectAltName = "IP:127.0.0.1,DNS:first.test,DNS:second.test"},
         "first.test"},
        {{.commonName = "", .organisation = "Corp Ltd", .subjectAltName = ""}, "Corp Ltd"},
        {{.commonName = "", .organisation = "", .subjectAltName = ""}, "未提供证书主题"},
        {{.commonName = "\xE2\x80\xAE"
                        "a\x07"
                        "b\xE2\x80\x8B"
                        "c"},
         "abc"},  // U+202E, U+0007, U+200B
        {{.commonName = "\x07\x1b", .organisation = "Corp", .subjectAltName = ""},
         "Corp"},  // nothing readable left
        {{.commonName = long600}, long512},
        {{.commonName = "<img src=x>"}, "<img src=x>"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.subject);
        EXPECT_EQ(subjectOf(item.options), item.subject);
    }
}

TEST_F(RecordTest, BytesTheCoreRefusesAreAnInvalidCertificate) {
    const TestServerIdentity identity(authority, {});
    const std::string der = identity.certificateDER();
    const EnterpriseGateway gateway("vpn.example.test", 443);
    const auto record = inspectionOf(der, gateway, SystemTrust::trusted);
    // The fingerprint covers exactly the bytes handed in.
    EXPECT_EQ(record.certificateSHA256, clientcore::sha256HexLower(der));
    // No bytes at all, one byte too many, one byte too few, and an empty ASN.1 sequence. The last
    // needs its explicit length of 2, because a plain C string would end at the zero byte.
    for (const std::string& bad :
         {std::string(), der + '\0', der.substr(0, der.size() - 1), std::string("\x30\x00", 2)}) {
        try {
            inspectionOf(bad, gateway, SystemTrust::trusted);
            // This records the failure without throwing, so the remaining inputs are still tried.
            ADD_FAILURE() << "accepted " << bad.size() << " bytes";
        } catch (const EnterpriseCertificateError& error) {
            EXPECT_EQ(error.errorCase(), Case::invalidCertificate);
            EXPECT_EQ(error.message(), "无法读取网关证书，请联系服务管理员确认证书信息。");
        }
    }
}

}  // namespace
}  // namespace tavorin::test
