// Looking at a gateway's certificate against a loopback TLS server of its own, next to a bare
// Qt TLS handshake to the same server, with the longest main-thread stall seen while the look
// runs; and the record built from a 16 KiB certificate next to one SHA-256 over its bytes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>

#include "Editors/Gateway/EnterpriseCertificateInspector.h"
#include "clientcore/support/Sha256.h"

namespace {

using namespace tavorin;

// A self-signed P-256 certificate for 127.0.0.1, padded with DNS names to about `bytes`.
struct Identity {
    // Both handles are created before the constructor body runs and are owned by this object until
    // its destructor frees them, so an Identity is passed on by reference and not copied.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();

    // With the default of 0 the padding loop below is not entered, and the IP address is the one
    // alternative name.
    explicit Identity(std::size_t bytes = 0) {
        // The field counts from zero, so 2 means X.509 v3, the version that allows the extension
        // added below.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Offsets are seconds from now: valid since an hour ago and for a day to come.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // The name is copied here, so the CN has to be in it already; issuer equal to subject is
        // what makes the certificate self-signed.
        X509_set_issuer_name(certificate, name);
        X509_set_pubkey(certificate, key);
        std::string names = "IP:127.0.0.1";
        // The bound is on this text, not on the encoded certificate. For 16,384 the loop starts at
        // 12 characters, adds 32 to 34 per name and stops after 485 names at 16,392. DER spends
        // fewer bytes on each name's prefix but adds the other fields, hence the size reported as
        // a counter.
        for (int i = 0; names.size() < bytes; ++i)
            names += ",DNS:host-" + std::to_string(i) + ".gateway.example.test";
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.c_str());
        // The certificate takes a copy at the end of its list (-1), so the extension is still ours
        // to free.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
        // Signing comes last because the signature covers all the fields set above; a later change
        // would invalidate it.
        X509_sign(certificate, key, EVP_sha256());
    }
    ~Identity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    std::string der() const {
        unsigned char* bytes = nullptr;
        // Given a null pointer, OpenSSL allocates the buffer and the caller must free it. The
        // explicit length matters below, since DER can contain zero bytes.
        const int length = i2d_X509(certificate, &bytes);
        std::string result(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
        OPENSSL_free(bytes);
        return result;
    }
};

// Handshakes every connection, then waits for the client to hang up.
class LoopbackServer {
   public:
    explicit LoopbackServer(const Identity& identity) : context_(SSL_CTX_new(TLS_server_method())) {
        SSL_CTX_use_certificate(context_, identity.certificate);
        SSL_CTX_use_PrivateKey(context_, identity.key);
        // The port stays 0 in the address, so the kernel picks a free one, read back with
        // getsockname. Listening starts before the thread does, so a client may connect as soon as
        // the constructor returns.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd waiting{listener_, POLLIN, 0};
                // The 20 ms timeout lets an idle thread notice `stopping_` without a connection to
                // wake it.
                if (::poll(&waiting, 1, 20) <= 0) continue;
                const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (socket < 0) continue;
                SSL* ssl = SSL_new(context_);
                SSL_set_fd(ssl, socket);
                if (SSL_accept(ssl) == 1) {
                    char byte;
                    // Blocks until the client sends a byte or hangs up. Connections are served one
                    // at a time, so a client that stays connected holds up the next one and the
                    // destructor's join.
                    SSL_read(ssl, &byte, 1);
                }
                SSL_free(ssl);
                ::close(socket);
            }
        });
    }
    ~LoopbackServer() {
        // The flag goes first to end the loop, then the join; the listener and context are
        // released only once the thread no longer uses them.
        stopping_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    std::uint16_t port() const { return port_; }

   private:
    SSL_CTX* context_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

QCoreApplication& application() {
    // Qt keeps references to argc and argv for the application's whole life, so they are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void BM_BareQtHandshake(benchmark::State& state) {
    application();
    const Identity identity;
    const LoopbackServer server(identity);
    for (auto _ : state) {
        QSslSocket socket;
        QEventLoop loop;
        // The self-signed certificate fails verification, and the errors have to be ignored while
        // this signal is being delivered; otherwise `encrypted` would not follow and the loop
        // would not quit.
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket] { socket.ignoreSslErrors(); });
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
        loop.exec();
        // Hanging up at once releases the server's blocking read, so it can accept the next
        // iteration's connection.
        socket.abort();
    }
}
// Real time, because the main thread spends part of a handshake waiting for the server's thread.
BENCHMARK(BM_BareQtHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The longest gap between two turns of the main loop while the look runs.
void BM_Inspection(benchmark::State& state) {
    application();
    const Identity identity;
    const LoopbackServer server(identity);
    const clientcore::EnterpriseGateway gateway("127.0.0.1", server.port());
    qint64 longestStallNs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        QTimer ticker;
        // A zero timer fires on each turn of the loop, so the time since the last firing is how
        // long that turn took. Firings at 2, 5 and 14 ms give gaps of 2, 3 and 9, and 9 is kept,
        // across iterations too.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
        });
        // Started before the look, so work done before its first suspension counts towards the
        // first gap.
        sinceTurn.start();
        ticker.start(0);
        bool trusted = true;
        // Named rather than called in place: the coroutine reaches its captures through this
        // object after it resumes.
        auto run = [&]() -> QCoro::Task<void> {
            trusted = (co_await EnterpriseCertificateInspector::inspect(gateway)).systemTrusted;
            loop.quit();
        };
        auto task = run();
        loop.exec();
        benchmark::DoNotOptimize(trusted);
    }
    state.counters["longestStallMs"] = static_cast<double>(longestStallNs) / 1e6;
}
BENCHMARK(BM_Inspection)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordOf16KiBCertificate(benchmark::State& state) {
    // Key generation and signing stay outside the timed loop.
    const std::string der = Identity(16 * 1024).der();
    const clientcore::EnterpriseGateway gateway("vpn.example.test", 443);
    for (auto _ : state) benchmark::DoNotOptimize(inspectionOf(der, gateway, SystemTrust::untrusted));
    state.counters["bytes"] = static_cast<double>(der.size());
}
BENCHMARK(BM_RecordOf16KiBCertificate)->Unit(benchmark::kMicrosecond);

void BM_Sha256Of16KiBCertificate(benchmark::State& state) {
    // A fresh key and signature, but the same names, so the input matches the record benchmark's
    // to within a few bytes.
    const std::string der = Identity(16 * 1024).der();
    for (auto _ : state) benchmark::DoNotOptimize(clientcore::sha256HexLower(der));
}
BENCHMARK(BM_Sha256Of16KiBCertificate)->Unit(benchmark::kMicrosecond);

}  // namespace
