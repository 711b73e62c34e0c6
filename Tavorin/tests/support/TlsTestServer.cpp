/*
 * Makes throwaway certificates with OpenSSL and serves HTTPS on a loopback port, so tests can run
 * a real client against scripted answers. An acceptor thread gives each connection a worker, which
 * does the TLS handshake, reads one request, records it and runs the handler routed for its path;
 * the respond functions build such handlers. One mutex guards the routes, the recorded requests,
 * the open sockets and the wakeup for stopping. The server borrows its TLS context from the
 * authority or identity, which must outlive it. A separate plain TCP listener stands in for peers
 * that refuse, stay silent or answer with garbage.
 */
#include "support/TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <stdexcept>

namespace tavorin::test {

namespace {

// The exception names just the failed step; OpenSSL's own reasons go to stderr first.
[[noreturn]] void opensslFailure(const char* what) {
    ERR_print_errors_fp(stderr);
    throw std::runtime_error(std::string("test certificate setup failed: ") + what);
}

// The caller owns the key and releases it with EVP_PKEY_free.
EVP_PKEY* makeKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) opensslFailure("key");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Gives the extension code both certificates: "hash" is computed from the subject's public key
    // and "keyid" is taken from the issuer, so the key must be set before this is called.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension || !X509_add_ext(certificate, extension, -1)) opensslFailure("extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// What a made certificate says; every empty text is left out.
struct Shape {
    std::string commonName{};
    std::string organisation{};
    std::string subjectAltName{};  // OpenSSL's configuration syntax
    // Selects the extensions of a signing certificate; subjectAltName is not used then.
    bool authority = false;
    bool expired = false;
};

void addNameEntry(X509_NAME* name, const char* field, const std::string& value) {
    // The bytes go in as a UTF8String unchecked, so tests can make what a careless or hostile
    // issuer would: long names, control characters.
    if (!value.empty() && !X509_NAME_add_entry_by_txt(name, field, V_ASN1_UTF8STRING,
                                                      reinterpret_cast<const unsigned char*>(value.data()),
                                                      static_cast<int>(value.size()), -1, 0))
        opensslFailure("name");
}

// Signed by `issuerKey`; self-signed when `issuer` is null.
X509* makeCertificate(const Shape& shape, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    X509* certificate = X509_new();
    if (!certificate) opensslFailure("certificate");
    // Versions count from zero: 2 stands for X.509 version 3, the one that has extensions.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the sign bit so that the serial stays positive within 16 bytes; a first byte of 0xff
    // becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Offsets are seconds from now. A normal certificate runs from an hour ago to two days ahead,
    // an expired one from three days ago to one day ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate), shape.expired ? -3 * 24 * 3600 : -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), shape.expired ? -24 * 3600 : 2 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    addNameEntry(name, "O", shape.organisation);
    addNameEntry(name, "CN", shape.commonName);
    // A self-signed certificate takes its own subject as issuer, so the name entries have to be in
    // place by now.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(certificate, key);
    X509* signer = issuer ? issuer : certificate;
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (shape.authority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Points at the issuer's subject key identifier, which exists because each certificate
        // made here gets one. A self-signed leaf has no separate issuer to point at.
        if (issuer) addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        if (!shape.subjectAltName.empty())
            addExtension(certificate, signer, NID_subject_alt_name, shape.subjectAltName.c_str());
    }
    // Signing comes last because the signature covers everything set above; a later change would
    // invalidate it.
    if (!X509_sign(certificate, issuerKey, EVP_sha256())) opensslFailure("signature");
    return certificate;
}

// The context takes its own references to the certificate and key, so the callers still free
// theirs.
SSL_CTX* serverContext(X509* certificate, EVP_PKEY* key) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context, key) != 1)
        opensslFailure("server context");
    return context;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        // Any other code gets a filler phrase, which keeps the status line well formed.
        default:
            return "Status";
    }
}

// Headers are written exactly as given. With status 204 and no headers the result is "HTTP/1.1 204
// No Content", "Connection: close" and a blank line; the close is announced because serve()
// answers one request per connection.
std::string head(int status, const std::vector<Header>& headers) {
    std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because std::tolower is undefined for negative char values.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmedSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A text of nothing but blanks has no first character to keep and gives an empty string.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Parses the head of a request (up to and without the blank line); nothing when malformed.
std::optional<RecordedRequest> parseHead(std::string_view text) {
    RecordedRequest request;
    std::size_t lineEnd = text.find("\r\n");
    const std::string_view requestLine = text.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // Without a first space, npos + 1 wraps to 0 and this search also finds nothing; the check
    // below rejects the line either way.
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1" and the path "/a". Without a question mark,
    // find gives npos and the whole target is the path. Routes are looked up by this path.
    request.path = request.target.substr(0, request.target.find('?'));
    // lineEnd sits on the line break before the next header, and the 2 steps over it. The last
    // header has no break after it, since the caller cuts the text there, so lineEnd becomes npos
    // and the loop ends.
    while (lineEnd != std::string_view::npos && lineEnd + 2 < text.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        const std::string_view line =
            text.substr(start, lineEnd == std::string_view::npos ? text.npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     trimmedSpaces(line.substr(colon + 1)));
    }
    return request;
}

}  // namespace

// Owns the OpenSSL objects through raw pointers, which the authority's destructor frees. Servers
// and identities borrow them from here.
struct TestCertificateAuthority::Native {
    EVP_PKEY* caKey = nullptr;
    X509* caCertificate = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* serverCertificate = nullptr;
    SSL_CTX* serverContext = nullptr;
};

TestCertificateAuthority::TestCertificateAuthority() : native_(std::make_unique<Native>()) {
    native_->caKey = makeKey();
    // A null issuer together with its own key as signer makes this the self-signed root.
    native_->caCertificate = makeCertificate({.commonName = "Tavorin Test CA", .authority = true},
                                             native_->caKey, nullptr, native_->caKey);
    native_->serverKey = makeKey();
    // The alternative names cover both forms of address the server hands out, the one from url()
    // and the one from localhostUrl().
    native_->serverCertificate =
        makeCertificate({.commonName = "127.0.0.1", .subjectAltName = "IP:127.0.0.1,DNS:localhost"},
                        native_->serverKey, native_->caCertificate, native_->caKey);
    native_->serverContext = serverContext(native_->serverCertificate, native_->serverKey);
}

TestCertificateAuthority::~TestCertificateAuthority() {
    SSL_CTX_free(native_->serverContext);
    X509_free(native_->serverCertificate);
    EVP_PKEY_free(native_->serverKey);
    X509_free(native_->caCertificate);
    EVP_PKEY_free(native_->caKey);
}

struct TestServerIdentity::Native {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* serverContext = nullptr;
};

TestServerIdentity::TestServerIdentity(const TestCertificateAuthority& authority,
                                       const ServerCertificateOptions& options)
    : native_(std::make_unique<Native>()) {
    native_->key = makeKey();
    const Shape shape{.commonName = options.commonName,
                      .organisation = options.organisation,
                      .subjectAltName = options.subjectAltName,
                      .expired = options.expired};
    // A self-signed identity leaves the authority out of its chain, so a client that trusts that
    // authority alone has no path to it.
    native_->certificate = options.selfSigned
                               ? makeCertificate(shape, native_->key, nullptr, native_->key)
                               : makeCertificate(shape, native_->key, authority.native().caCertificate,
                                                 authority.native().caKey);
    native_->serverContext = serverContext(native_->certificate, native_->key);
}

TestServerIdentity::~TestServerIdentity() {
    SSL_CTX_free(native_->serverContext);
    X509_free(native_->certificate);
    EVP_PKEY_free(native_->key);
}

std::string TestServerIdentity::certificateDER() const {
    unsigned char* bytes = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself; it is copied into the
    // string and then freed with OPENSSL_free.
    const int length = i2d_X509(native_->certificate, &bytes);
    if (length <= 0) opensslFailure("encoding");
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

QSslCertificate TestCertificateAuthority::caCertificate() const {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, native_->caCertificate);
    char* data = nullptr;
    // data points into the BIO's own memory, so the BIO may be freed only after QByteArray has
    // copied the bytes.
    const long size = BIO_get_mem_data(memory, &data);
    QSslCertificate certificate(QByteArray(data, static_cast<qsizetype>(size)), QSsl::Pem);
    BIO_free(memory);
    return certificate;
}

QSslConfiguration TestCertificateAuthority::clientConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities rather than adding to it, so certificates from the system's
    // authorities do not verify with this configuration.
    configuration.setCaCertificates({caCertificate()});
    return configuration;
}

TransferSettings TestCertificateAuthority::transferSettings(std::chrono::milliseconds idle,
                                                            std::chrono::milliseconds whole) const {
    return TransferSettings{idle, whole, clientConfiguration()};
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // Headers are searched in the order they arrived, so the first of several with the same name
    // wins.
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

namespace {

// What a handler writes through. It borrows the TLS session and the server's stop state, and lives
// on the worker's stack for one handler call.
class SslConnection : public Connection {
   public:
    SslConnection(SSL* ssl, std::atomic<bool>& stopping, std::mutex& mutex, std::condition_variable& wakeup)
        : ssl_(ssl), stopping_(stopping), mutex_(mutex), wakeup_(wakeup) {}

    void write(std::string_view bytes) override {
        while (!broken_ && !bytes.empty()) {
            // The cap of 1 MiB keeps the length within an int, and the loop sends the rest: a body
            // of 2.5 MiB takes at least three writes.
            const int written =
                SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (written <= 0) {
                // Once a write has failed, later ones do nothing, so a handler may go on writing
                // to a client that hung up.
                broken_ = true;
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    bool pause(std::chrono::milliseconds duration) override {
        std::unique_lock lock(mutex_);
        // True means the full time passed, false that the server is stopping. The wait releases
        // the mutex while it sleeps, so other workers are not held up.
        return !wakeup_.wait_for(lock, duration, [this] { return stopping_.load(); });
    }

   private:
    SSL* ssl_;
    bool broken_ = false;
    std::atomic<bool>& stopping_;
    std::mutex& mutex_;
    std::condition_variable& wakeup_;
};

}  // namespace

TlsTestServer::TlsTestServer(const TestCertificateAuthority& authority)
    : TlsTestServer(authority.native().serverContext) {}

TlsTestServer::TlsTestServer(const TestServerIdentity& identity)
    : TlsTestServer(identity.native().serverContext) {}

TlsTestServer::TlsTestServer(SSL_CTX* context) : context_(context) {
    // A client that hangs up mid-answer must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("test server: socket");
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so servers running side by side do not collide.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        ::close(listener_);
        throw std::runtime_error("test server: bind");
    }
    // Reads back the port the kernel chose, which the URLs need.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses the listening socket at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex for two reasons: a handler about to sleep in pause() cannot miss the
        // wakeup, and acceptLoop(), which checks again under the same lock, cannot add a socket
        // after the shutdowns below.
        stopping_ = true;
        // Unblocks reads of connections that never sent a whole request.
        for (int socket : activeSockets_) ::shutdown(socket, SHUT_RDWR);
    }
    wakeup_.notify_all();
    // The acceptor goes first because it is what adds workers; once it has ended, the list can be
    // walked without the lock. The lock must not be held while joining, since workers take it
    // before they finish.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
}

// Routing a path again replaces its handler, and may be done while the server runs. The path must
// come without a query, as the lookup uses the part before the question mark.
void TlsTestServer::route(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(handler);
}

std::string TlsTestServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The socket is bound to the IPv4 loopback address, so the name has to resolve to that.
std::string TlsTestServer::localhostUrl(std::string_view path) const {
    return "https://localhost:" + std::to_string(port_) + std::string(path);
}

// Hands out a copy taken under the lock. A request is recorded before its handler runs, so it is
// in here by the time the client sees an answer.
std::vector<RecordedRequest> TlsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TlsTestServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void TlsTestServer::acceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // Waits at most 50 ms at a time, so the loop notices stopping_ even when no client
        // connects.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Counts accepted TCP connections, including those whose handshake fails later.
        ++connections_;
        std::lock_guard lock(mutex_);
        // The flag may have been set between the loop's check and taking the lock; a worker
        // started now would hold a socket that the destructor did not shut down.
        if (stopping_) {
            ::close(socket);
            continue;
        }
        activeSockets_.insert(socket);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void TlsTestServer::serve(int socket) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, socket);
    // A failed handshake, such as a client refusing the certificate, records no request and goes
    // straight to the cleanup.
    if (SSL_accept(ssl) == 1) {
        std::string received;
        std::optional<RecordedRequest> request;
        char chunk[16384];
        std::size_t headEnd = std::string::npos;
        // Reads until the blank line shows up, giving up once 1 MiB has arrived without one.
        while (headEnd == std::string::npos && received.size() < (1 << 20)) {
            const int count = SSL_read(ssl, chunk, sizeof chunk);
            if (count <= 0) break;
            // Counts decrypted bytes, even those of a request that never becomes complete.
            applicationBytes_ += static_cast<std::size_t>(count);
            received.append(chunk, static_cast<std::size_t>(count));
            // Searches all that has arrived, so a blank line split across two reads is still
            // found.
            headEnd = received.find("\r\n\r\n");
        }
        if (headEnd != std::string::npos) request = parseHead(std::string_view(received).substr(0, headEnd));
        if (request) {
            // Stays 0 when the length is missing or not a number, and the body is then recorded as
            // empty.
            std::size_t wanted = 0;
            if (const auto length = request->header("Content-Length")) {
                std::from_chars(length->data(), length->data() + length->size(), wanted);
            }
            // The read that completed the head may have brought part of the body. With a
            // Content-Length of 10 and 6 bytes already here, the loop goes on for the missing 4.
            std::string body = received.substr(headEnd + 4);
            while (body.size() < wanted) {
                const int count = SSL_read(ssl, chunk, sizeof chunk);
                if (count <= 0) break;
                applicationBytes_ += static_cast<std::size_t>(count);
                body.append(chunk, static_cast<std::size_t>(count));
            }
            // Cuts off anything beyond the declared length; if the client hung up early, the body
            // is shorter than declared.
            request->body = body.substr(0, wanted);
            // Copied out under the lock but run without it: pause() takes the same mutex, and a
            // slow handler would otherwise block every other connection.
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
                if (const auto found = routes_.find(request->path); found != routes_.end())
                    handler = found->second;
            }
            // A path without a route gets a 404, though its request has been recorded like the
            // rest.
            if (!handler) handler = respond::with(404, "not found");
            SslConnection connection(ssl, stopping_, mutex_, wakeup_);
            handler(*request, connection);
            // Sends the TLS closing notice, by which a client tells a finished answer from a cut
            // connection.
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    {
        // Taken off the list before the close, because the kernel may reuse the number at once and
        // the destructor could then shut down another connection's socket.
        std::lock_guard lock(mutex_);
        activeSockets_.erase(socket);
    }
    ::close(socket);
    // Counted after the close, so the connections in this number have already given up their
    // sockets.
    ++finishedConnections_;
}

RawTcpListener::RawTcpListener(Behaviour behaviour) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("raw listener: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refusing listener is bound but does not listen: the port stays reserved while connection
    // attempts to it are turned away.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (behaviour != Behaviour::refusing && ::listen(listener_, 64) != 0)) {
        ::close(listener_);
        throw std::runtime_error("raw listener: bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // A silent listener never accepts: the kernel completes the TCP handshake from the backlog.
    if (behaviour != Behaviour::garbage) return;
    answering_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            char hello[512];
            // Waits for the client's opening bytes, so the answer arrives where the client expects
            // the server's side of the TLS handshake.
            if (::recv(socket, hello, sizeof hello, 0) > 0) {
                static constexpr std::string_view noise =
                    "HTTP/1.1 400 Bad Request\r\n\r\n\x17\x03\x03\xff\xff garbage";
                ::send(socket, noise.data(), noise.size(), MSG_NOSIGNAL);
            }
            ::close(socket);
        }
    });
}

RawTcpListener::~RawTcpListener() {
    stopping_ = true;
    // The thread exists just for the garbage behaviour; for the others there is nothing to join.
    if (answering_.joinable()) answering_.join();
    ::close(listener_);
}

namespace respond {

Handler with(int status, std::string body, std::vector<Header> headers) {
    return [status, body = std::move(body), headers = std::move(headers)](const RecordedRequest&,
                                                                          Connection& connection) {
        // The handler may serve many requests, so the shared headers are copied before a length is
        // added.
        std::vector<Header> all = headers;
        // These two statuses carry no body in HTTP, so both the length and the body are left out.
        // For the others the length is added here, and one passed in the headers would appear
        // twice.
        const bool bodiless = status == 204 || status == 304;
        if (!bodiless) all.emplace_back("Content-Length", std::to_string(body.size()));
        connection.write(head(status, all));
        if (!bodiless) connection.write(body);
    };
}

Handler redirect(std::string location, int status) {
    return with(status, {}, {{"Location", std::move(location)}});
}

Handler chunked(std::string body, std::size_t chunkSize) {
    return [body = std::move(body), chunkSize](const RecordedRequest&, Connection& connection) {
        connection.write(head(200, {{"Content-Type", "text/plain"}, {"Transfer-Encoding", "chunked"}}));
        // With "hello world" and a size of 5 the pieces are 5, 5 and 1 bytes long. chunkSize must
        // be above zero, as the offset advances by it.
        for (std::size_t offset = 0; offset < body.size(); offset += chunkSize) {
            const std::string_view piece = std::string_view(body).substr(offset, chunkSize);
            char size[20];
            // Chunk sizes are written in hexadecimal: 26 bytes are announced as "1a".
            const auto end = std::to_chars(size, size + sizeof size, piece.size(), 16).ptr;
            connection.write(std::string(size, end) + "\r\n");
            connection.write(piece);
            connection.write("\r\n");
        }
        // A chunk of size zero marks the end of the body.
        connection.write("0\r\n\r\n");
    };
}

Handler wrongLength(std::int64_t declared, std::string body) {
    return [declared, body = std::move(body)](const RecordedRequest&, Connection& connection) {
        // Declaring more than the body makes the client see the connection close early; declaring
        // less leaves bytes over.
        connection.write(head(200, {{"Content-Length", std::to_string(declared)}}));
        connection.write(body);
    };
}

Handler slow(std::string body, int pieces, std::chrono::milliseconds gap) {
    return [body = std::move(body), pieces, gap](const RecordedRequest&, Connection& connection) {
        connection.write(head(200, {{"Content-Length", std::to_string(body.size())}}));
        // Rounds up so that no bytes are left over: 10 bytes in 3 pieces gives steps of 4, 4 and
        // 2. Short bodies can need fewer pieces, as 5 bytes in 4 gives 2, 2 and 1. pieces must be
        // at least 1.
        const std::size_t step =
            (body.size() + static_cast<std::size_t>(pieces) - 1) / static_cast<std::size_t>(pieces);
        for (std::size_t offset = 0; offset < body.size(); offset += step) {
            // The gap comes before each piece, the first included, so three pieces take about
            // three gaps. A stopping server ends the answer midway.
            if (!connection.pause(gap)) return;
            connection.write(std::string_view(body).substr(offset, step));
        }
    };
}

Handler stall(std::int64_t declared, std::chrono::milliseconds hold) {
    return [declared, hold](const RecordedRequest&, Connection& connection) {
        connection.write(head(200, {{"Content-Length", std::to_string(declared)}}));
        // No body follows the head, so a client expecting one waits until the hold is over or the
        // server stops, and then the connection closes.
        connection.pause(hold);
    };
}

}  // namespace respond
}  // namespace tavorin::test
