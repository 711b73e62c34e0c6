#pragma once
// Reads the certificate chain a TLS server presents, without ever talking to it: a TLS
// handshake to exactly the given host and port, the chain verified against the trust store
// for that host (no fetching of intermediates or revocation data), and the connection
// aborted as soon as it is encrypted, before a byte of application data. Reads run with Qt's
// asynchronous socket on one thread kept for them, off the caller's thread, so nothing
// blocks and one deadline bounds the name lookup, the connection and the handshake together.
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "Platform/Async.h"

namespace tavorin {

// No chain came back: the lookup, the connection or the handshake failed, or the deadline
// passed. Carries no address or Qt text.
class TlsPeerChainError : public std::exception {
   public:
    const char* what() const noexcept override { return "no certificate chain"; }
};

struct TlsPeerChainSettings {
    std::chrono::milliseconds deadline{12'000};
    // Replaces the system's trust store; only tests set it.
    std::optional<QSslConfiguration> trust;
};

struct TlsPeerChain {
    std::vector<QByteArray> certificates;  // DER, the server's own first
    bool trusted = false;                  // the chain verified for the host
};

// `host` is a domain name (sent as SNI) or an IP literal (checked as an address, no SNI),
// IPv6 without brackets. Throws TlsPeerChainError, or CancellationError once `token` is
// cancelled; either way the connection is gone when the task ends.
QCoro::Task<TlsPeerChain> readTlsPeerChain(QString host, std::uint16_t port, TlsPeerChainSettings settings,
                                           CancellationToken token = {});

}  // namespace tavorin
