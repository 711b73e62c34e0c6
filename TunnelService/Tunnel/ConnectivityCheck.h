#pragma once
// The tunnel's end-to-end check: resolve the test address's host, open a stream to it through
// the engine's check inbound (SOCKS5 on 127.0.0.1), then fetch the address over it (TLS for
// https). Each stage is timed and the times go to the log.
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavorin::tunnel {

enum class CheckStage { ok, dns, connect, fetch, unavailable };

struct CheckResult {
    CheckStage stage = CheckStage::unavailable;
    std::int64_t delayMS = 0;   // the whole check, when it passed
    bool resolvedName = false;  // the host was a name that had to be resolved
};

// The engine's check inbound. Any local account can reach 127.0.0.1, so it asks for a name
// and password made for each start, known to the engine's copy of the configuration only.
struct CheckInbound {
    std::uint16_t port = 0;
    std::string username;
    std::string password;
};

struct CheckTarget {
    QUrl url;
    QList<QSslCertificate> trustedRoots;  // empty: the system's
};

QCoro::Task<CheckResult> runConnectivityCheck(CheckInbound inbound, CheckTarget target,
                                              std::chrono::milliseconds timeout);

}  // namespace tavorin::tunnel
