#pragma once
// A local HTTPS server for tests: 127.0.0.1 on an ephemeral port, a certificate from a CA made
// at run time (subjectAltName IP:127.0.0.1 and DNS:localhost), scripted routes, and a record
// of every request received. It serves from its own threads, one per connection, so tests
// await the client on the main thread as usual. Answers close their connection.
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/HttpsTransfer.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace tavorin::test {

// A CA and a server certificate signed by it, both made fresh (P-256 keys).
class TestCertificateAuthority {
   public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    QSslCertificate caCertificate() const;
    // The system defaults with this CA as the only trusted root.
    QSslConfiguration clientConfiguration() const;
    // Transfer settings trusting this CA, with the given limits.
    TransferSettings transferSettings(std::chrono::milliseconds idle = std::chrono::seconds(20),
                                      std::chrono::milliseconds whole = std::chrono::seconds(30)) const;

    struct Native;
    const Native& native() const { return *native_; }

   private:
    std::unique_ptr<Native> native_;
};

// A server certificate a test chooses, made at run time: issued by a test CA or self-signed,
// with the names it asks for, current or expired.
struct ServerCertificateOptions {
    std::string commonName = "127.0.0.1";                       // empty: no common name
    std::string organisation{};                                 // empty: none
    std::string subjectAltName = "IP:127.0.0.1,DNS:localhost";  // OpenSSL syntax; empty: none
    bool selfSigned = false;
    bool expired = false;
};

class TestServerIdentity {
   public:
    TestServerIdentity(const TestCertificateAuthority& authority, const ServerCertificateOptions& options);
    ~TestServerIdentity();
    TestServerIdentity(const TestServerIdentity&) = delete;
    TestServerIdentity& operator=(const TestServerIdentity&) = delete;

    std::string certificateDER() const;

    struct Native;
    const Native& native() const { return *native_; }

   private:
    std::unique_ptr<Native> native_;
};

using Header = std::pair<std::string, std::string>;

struct RecordedRequest {
    std::string method;
    std::string target;           // as sent: path and query
    std::string path;             // target without the query
    std::vector<Header> headers;  // in order, names as sent
    std::string body;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

// What a route handler writes to its connection. Writes fail quietly once the client left.
class Connection {
   public:
    virtual ~Connection() = default;
    virtual void write(std::string_view bytes) = 0;
    // Sleeps, waking early when the server stops; false when it stopped.
    virtual bool pause(std::chrono::milliseconds duration) = 0;
};

using Handler = std::function<void(const RecordedRequest&, Connection&)>;

// Scripted answers for routes.
namespace respond {
// Status, headers and body, with the body's exact Content-Length.
Handler with(int status, std::string body = {}, std::vector<Header> headers = {});
// A redirect to `location` (kept byte for byte).
Handler redirect(std::string location, int status = 302);
// The body in chunked transfer encoding (no declared length), in pieces of `chunkSize`.
Handler chunked(std::string body, std::size_t chunkSize = 16'384);
// Declares `declared` bytes but sends `body` (a different size), then closes.
Handler wrongLength(std::int64_t declared, std::string body);
// Declares the body's length and sends it in `pieces`, pausing `gap` before each.
Handler slow(std::string body, int pieces, std::chrono::milliseconds gap);
// Sends only the head with a declared length, then waits `hold` without sending a byte.
Handler stall(std::int64_t declared, std::chrono::milliseconds hold);
}  // namespace respond

class TlsTestServer {
   public:
    explicit TlsTestServer(const TestCertificateAuthority& authority);
    // Presents `identity`'s certificate instead of the authority's own server certificate.
    explicit TlsTestServer(const TestServerIdentity& identity);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Answers requests whose path (without query) is exactly `path`; later calls replace the
    // route. Unknown paths get 404.
    void route(std::string path, Handler handler);

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" + path, and the same through the name "localhost".
    std::string url(std::string_view path = "/") const;
    std::string localhostUrl(std::string_view path = "/") const;

    // Every complete request received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Connections accepted (TLS handshakes attempted), complete requests or not.
    std::size_t connectionCount() const { return connections_.load(); }
    // Connections served to their end (the client gone or answered).
    std::size_t finishedConnectionCount() const { return finishedConnections_.load(); }
    // Bytes of application data received over every connection, after the handshakes.
    std::size_t applicationBytes() const { return applicationBytes_.load(); }

   private:
    explicit TlsTestServer(::ssl_ctx_st* context);
    void acceptLoop();
    void serve(int socket);

    ::ssl_ctx_st* context_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> finishedConnections_{0};
    std::atomic<std::size_t> applicationBytes_{0};
    mutable std::mutex mutex_;
    std::condition_variable wakeup_;  // wakes paused handlers when the server stops
    std::set<int> activeSockets_;
    std::map<std::string, Handler> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A TCP port on 127.0.0.1 that is no TLS server: `silent` completes the TCP handshake and
// never answers, `garbage` answers the first bytes with bytes that are not TLS and hangs up,
// `refusing` is bound but not listening, so every connection is refused.
class RawTcpListener {
   public:
    enum class Behaviour { silent, garbage, refusing };

    explicit RawTcpListener(Behaviour behaviour);
    ~RawTcpListener();
    RawTcpListener(const RawTcpListener&) = delete;
    RawTcpListener& operator=(const RawTcpListener&) = delete;

    int port() const { return port_; }

   private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread answering_;
};

}  // namespace tavorin::test
