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

namespace tavorin::tunnel {

enum class CheckStage { ok, dns, connect, fetch, unavailable };

struct CheckResult {
    CheckStage stage = CheckStage::unavailable;
    std::int64_t delayMS = 0;   // the whole check, when it passed
    bool resolvedName = false;  // the host was a name that had to be resolved
};

struct CheckTarget {
    QUrl url;
    QList<QSslCertificate> trustedRoots;  // empty: the system's
};

QCoro::Task<CheckResult> runConnectivityCheck(std::uint16_t checkPort, CheckTarget target,
                                              std::chrono::milliseconds timeout);

}  // namespace tavorin::tunnel
