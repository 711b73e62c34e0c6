/*
 * Tests a URL through the engine's local SOCKS inbound, one stage after another: look up the name,
 * connect to the loopback port, ask the inbound for the target, start TLS for https, then send one
 * GET. The stages from the inbound on share one socket and must run in this order, as each leaves
 * the stream ready for the next. A single Deadline covers the whole run, and the first stage that
 * fails ends it and decides the reported CheckStage.
 */
#include "ConnectivityCheck.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>

#include "ChildLog.h"
#include "SocketWait.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;

// Carries a callback's or a socket's outcome into the waiting coroutine.
class Outcome : public QObject {
    Q_OBJECT
   Q_SIGNALS:
    void reached(bool passed);
    void resolved(const QHostInfo& info);
};

class Deadline {
   public:
    explicit Deadline(std::chrono::milliseconds total) : total_(total) { clock_.start(); }
    std::chrono::milliseconds left() const {
        // Clamped at zero, since a negative timeout could be taken as no limit: with a total of
        // 5000 ms and 5200 ms elapsed, the result is 0.
        return std::max(0ms, total_ - std::chrono::milliseconds(clock_.elapsed()));
    }
    std::int64_t elapsed() const { return clock_.elapsed(); }

   private:
    std::chrono::milliseconds total_;
    QElapsedTimer clock_;
};

QCoro::Task<bool> resolve(const QString& host, const Deadline& deadline) {
    if (!QHostAddress(host).isNull()) co_return true;
    Outcome outcome;
    // The outcome object is also the lookup's context: if the wait times out and it is destroyed,
    // Qt drops the late callback instead of running it on a dead reference.
    QHostInfo::lookupHost(host, &outcome,
                          [&outcome](const QHostInfo& info) { Q_EMIT outcome.resolved(info); });
    const auto info = co_await qCoro(&outcome, &Outcome::resolved, deadline.left());
    co_return info && info->error() == QHostInfo::NoError && !info->addresses().isEmpty();
}

QCoro::Task<bool> readAtLeast(QSslSocket& socket, qint64 count, const Deadline& deadline) {
    // Buffered bytes are counted before the state is checked, so a reply that arrived just before
    // the peer closed is still accepted. Nothing is consumed here.
    while (socket.bytesAvailable() < count) {
        if (socket.state() != QAbstractSocket::ConnectedState) co_return false;
        const bool more = co_await untilReadable(socket, deadline.left());
        if (!more) co_return false;
    }
    co_return true;
}

// SOCKS5 with a user name and password (RFC 1929), CONNECT by name. Returns whether the
// engine connected.
QCoro::Task<bool> socksConnect(QSslSocket& socket, const CheckInbound& inbound, const QString& host,
                               quint16 port, const Deadline& deadline) {
    // Each length is sent as a single byte, so a longer value can't be expressed.
    if (inbound.username.size() > 255 || inbound.password.size() > 255) co_return false;
    // Version 5, one method offered, method 2 (user name and password). An inbound that picks
    // another method fails the check below.
    socket.write(QByteArray("\x05\x01\x02", 3));
    const bool chosen = co_await readAtLeast(socket, 2, deadline);
    if (!chosen) co_return false;
    if (socket.read(2) != QByteArray("\x05\x02", 2)) co_return false;
    QByteArray login(1, '\x01');
    login.append(static_cast<char>(inbound.username.size()))
        .append(inbound.username.data(), static_cast<qsizetype>(inbound.username.size()));
    login.append(static_cast<char>(inbound.password.size()))
        .append(inbound.password.data(), static_cast<qsizetype>(inbound.password.size()));
    socket.write(login);
    // Overwrites the credentials in this buffer once they have been handed to the socket.
    login.fill('\0');
    const bool accepted = co_await readAtLeast(socket, 2, deadline);
    if (!accepted || socket.read(2) != QByteArray("\x01\x00", 2)) co_return false;
    const QByteArray name = host.toUtf8();
    if (name.size() > 255) co_return false;
    QByteArray request("\x05\x01\x00\x03", 4);
    request.append(static_cast<char>(name.size())).append(name);
    // High byte first: port 443 goes out as 0x01 0xBB.
    request.append(static_cast<char>(port >> 8)).append(static_cast<char>(port & 0xff));
    socket.write(request);
    // Five bytes are enough to work out the reply's full length, because the fifth holds the
    // length when the address is a name. They are only peeked at, so the later read takes the
    // reply whole.
    const bool answered = co_await readAtLeast(socket, 5, deadline);
    if (!answered) co_return false;
    const QByteArray head = socket.peek(5);
    if (head.at(0) != 5 || head.at(1) != 0) co_return false;
    // The bound address: IPv4, a name of the given length, or IPv6; then the port.
    const qint64 addressLength = head.at(3) == 1   ? 4
                                 : head.at(3) == 4 ? 16
                                                   : 1 + static_cast<unsigned char>(head.at(4));
    // An IPv4 reply is 4 + 4 + 2 = 10 bytes; one with a 9-byte name is 4 + 10 + 2 = 16.
    const bool bound = co_await readAtLeast(socket, 4 + addressLength + 2, deadline);
    if (!bound) co_return false;
    // The whole reply must be removed, or its remainder would be read as the start of the TLS or
    // HTTP answer.
    socket.read(4 + addressLength + 2);
    co_return true;
}

QCoro::Task<bool> startTls(QSslSocket& socket, const CheckTarget& target, const Deadline& deadline) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Given roots replace the default ones rather than adding to them.
    if (!target.trustedRoots.isEmpty()) configuration.setCaCertificates(target.trustedRoots);
    socket.setSslConfiguration(configuration);
    // The socket is connected to the loopback address, so the name to check the certificate
    // against has to be set explicitly.
    socket.setPeerVerifyName(target.url.host());
    Outcome outcome;
    QObject::connect(&socket, &QSslSocket::encrypted, &outcome, [&outcome] { Q_EMIT outcome.reached(true); });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &outcome,
                     [&outcome] { Q_EMIT outcome.reached(false); });
    socket.startClientEncryption();
    // Empty when the deadline passes first, false on a socket error, which includes a rejected
    // certificate.
    const auto reached = co_await qCoro(&outcome, &Outcome::reached, deadline.left());
    co_return reached&&* reached&& socket.isEncrypted();
}

// Sends one GET and reads the status line: any 2xx or 3xx answer passes.
QCoro::Task<bool> fetch(QSslSocket& socket, const QUrl& url, const Deadline& deadline) {
    const QByteArray path =
        url.path(QUrl::FullyEncoded).isEmpty() ? QByteArray("/") : url.path(QUrl::FullyEncoded).toUtf8();
    const QByteArray query = url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toUtf8() : QByteArray();
    socket.write("GET " + path + query + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toUtf8() +
                 "\r\nUser-Agent: tavorin-tunnel\r\nConnection: close\r\n\r\n");
    while (!socket.canReadLine()) {
        // Stops a peer that keeps sending without ever ending the status line.
        if (socket.bytesAvailable() > 4096 || socket.state() != QAbstractSocket::ConnectedState)
            co_return false;
        const bool more = co_await untilReadable(socket, deadline.left());
        if (!more) co_return false;
    }
    const QList<QByteArray> status = socket.readLine().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) co_return false;
    // Text that isn't a number becomes 0 and fails the range test. Redirects are not followed: a
    // 302 passes by itself.
    const int code = status[1].toInt();
    co_return code >= 200 && code < 400;
}

}  // namespace

// The arguments are taken by value because the coroutine still uses them after it has suspended,
// when the caller's own objects may be gone.
QCoro::Task<CheckResult> runConnectivityCheck(CheckInbound inbound, CheckTarget target,
                                              std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    const QString host = target.url.host();
    const bool https = target.url.scheme() == QLatin1String("https");
    const auto port = static_cast<quint16>(target.url.port(https ? 443 : 80));
    CheckResult result;
    result.resolvedName = QHostAddress(host).isNull();
    QStringList times;
    // Times count from the start of the check, not from the previous stage: "dns 20 ms, tcp 90 ms"
    // means the connection took 70 ms.
    const auto note = [&times, &deadline](const char* stage) {
        times.append(QStringLiteral("%1 %2 ms").arg(QLatin1String(stage)).arg(deadline.elapsed()));
    };
    const auto finish = [&](CheckStage stage) {
        result.stage = stage;
        result.delayMS = stage == CheckStage::ok ? deadline.elapsed() : 0;
        logLine(QStringLiteral("connectivity check: ") +
                (times.isEmpty() ? QStringLiteral("no stage passed") : times.join(QStringLiteral(", "))));
        return result;
    };

    if (host.isEmpty() || (target.url.scheme() != QLatin1String("http") && !https))
        co_return finish(CheckStage::unavailable);
    // The lookup only shows whether the name resolves; its addresses are discarded, and the engine
    // is later given the name itself.
    const bool resolved = co_await resolve(host, deadline);
    if (!resolved) co_return finish(CheckStage::dns);
    note("dns");

    QSslSocket socket;
    // Keeps an application-wide proxy from being applied to this loopback connection.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), inbound.port);
    const bool reachedInbound = co_await untilConnected(socket, deadline.left());
    // Failing to reach the inbound says nothing about the target, so it is reported as unavailable
    // and not as a connect failure.
    if (!reachedInbound) co_return finish(CheckStage::unavailable);
    const bool connected = co_await socksConnect(socket, inbound, host, port, deadline);
    if (!connected) co_return finish(CheckStage::connect);
    note("tcp");

    if (https) {
        const bool encrypted = co_await startTls(socket, target, deadline);
        if (!encrypted) co_return finish(CheckStage::fetch);
    }
    const bool fetched = co_await fetch(socket, target.url, deadline);
    if (!fetched) co_return finish(CheckStage::fetch);
    note(https ? "https" : "http");
    co_return finish(CheckStage::ok);
}

}  // namespace tavorin::tunnel

#include "ConnectivityCheck.moc"
