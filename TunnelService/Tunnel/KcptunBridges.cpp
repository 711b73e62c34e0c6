/*
 * Gives each kcptun node a local client process to talk to. Nodes are handled in turn: check the
 * options, resolve the server, pick a port, start the client, wait until the port accepts, and
 * only then rewrite the document. A process joins clients_ before that wait, so a start that
 * throws there still leaves it for stop() or the destructor to end. stopping_ tells those planned
 * ends from a client that dies by itself.
 */
#include "KcptunBridges.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QHostInfo>
#include <QStandardPaths>
#include <algorithm>
#include <array>

#include "ChildLog.h"
#include "KcptunClientConfig.h"
#include "LoopbackPorts.h"
#include "PipedProcess.h"
#include "ProcessWait.h"
#include "TunnelError.h"
#include "clientcore/support/Messages.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;
using clientcore::formatMessage;

// resolveWait and listenWait apply per node, and nodes are taken in turn: two nodes can need up to
// 2 × (10 + 5) = 30 s.
constexpr auto resolveWait = 10s;
constexpr auto listenWait = 5s;
constexpr auto stopGrace = 3s;

// Ciphers the stored options allow that Debian 12's kcptun client (20210922) does not know: it
// would silently use "aes" instead and never reach a server that uses them.
constexpr std::array<std::string_view, 2> unknownToTheClient{"aes-128-gcm", "null"};

// lookupHost answers through a callback; this signal turns the answer into something a coroutine
// can await with a time limit.
class Resolution : public QObject {
    Q_OBJECT
   Q_SIGNALS:
    void done(const QHostInfo& info);
};

// The server's address: taken as it is when it is one, else the first the resolver gives.
QCoro::Task<QString> resolveServer(const std::string& server) {
    const QString host = QString::fromStdString(server);
    if (!QHostAddress(host).isNull()) co_return QHostAddress(host).toString();
    Resolution resolution;
    // The local object is the callback's context, so an answer that comes after the wait has run
    // out is dropped instead of reaching a finished coroutine.
    QHostInfo::lookupHost(host, &resolution,
                          [&resolution](const QHostInfo& info) { Q_EMIT resolution.done(info); });
    const auto info = co_await qCoro(&resolution, &Resolution::done, resolveWait);
    if (!info || info->addresses().isEmpty())
        throw TunnelError(formatMessage("无法解析 kcptun 节点的服务器 %@。", {server}));
    co_return info->addresses().first().toString();
}

}  // namespace

KcptunBridges::KcptunBridges(QString program, QObject* parent)
    : QObject(parent), program_(std::move(program)) {}

KcptunBridges::~KcptunBridges() {
    stopping_ = true;
    for (const auto& client : clients_) {
        if (client->state() == QProcess::NotRunning) continue;
        client->kill();
        client->waitForFinished(1000);
    }
}

QString KcptunBridges::locate() const {
    if (!program_.isEmpty()) return program_;
    const QString found =
        QStandardPaths::findExecutable(QString::fromLatin1(executableName.data(), executableName.size()));
    if (found.isEmpty())
        throw TunnelError(
            "找不到 kcptun 客户端 kcptun-client：请安装 Debian 的 kcptun 软件包后再连接 kcptun 节点。");
    return found;
}

QCoro::Task<void> KcptunBridges::start(EngineDocument& document, std::shared_ptr<SecretRedaction> redaction) {
    const std::vector<KcptunNode> nodes = document.kcptunNodes();
    // Without kcptun nodes the client program is never looked for, so it need not be installed.
    if (nodes.empty()) co_return;
    const QString program = locate();
    for (const KcptunNode& node : nodes) {
        // Its packets leave the machine directly: an upstream node could not carry them.
        if (node.chained) throw TunnelError("kcptun 节点不能经由前置节点连接，请取消它的前置节点。");
        if (const auto crypt = node.options.find("crypt");
            crypt != node.options.end() && std::find(unknownToTheClient.begin(), unknownToTheClient.end(),
                                                     crypt->second) != unknownToTheClient.end())
            throw TunnelError(formatMessage(
                "系统的 kcptun 客户端不支持 %@ 加密方式，无法连接这个 kcptun 节点。", {crypt->second}));
        // The key is registered before the process and its log exist, so the redaction knows it
        // before the first output.
        if (const auto key = node.options.find("key"); key != node.options.end()) redaction->add(key->second);
        const QString address = co_await resolveServer(node.server);
        // Picked after the resolver wait, which can last seconds: the port is free at this moment
        // but not held for the client.
        const std::uint16_t localPort = freeLoopbackPort();
        const auto remotePort = static_cast<std::uint16_t>(node.serverPort);
        auto client = std::make_unique<QProcess>();
        new ChildLog(*client, QStringLiteral("kcptun-client"), redaction);
        connect(client.get(), &QProcess::finished, this, [this] {
            if (!stopping_) Q_EMIT exited(QStringLiteral("kcptun 客户端意外结束，kcptun 节点无法继续使用。"));
        });
        startWithConfig(*client, program, {QStringLiteral("-c"), configPathPlaceholder},
                        kcptunClientConfig(node.options, localPort, address.toStdString(), remotePort));
        QProcess& started = *client;
        clients_.push_back(std::move(client));
        const bool listening = co_await untilListening(localPort, listenWait);
        // An accepted connection alone proves little: if another program took the port first, the
        // probe succeeds although this client has already exited. Hence the check of the process
        // too.
        if (!listening || started.state() == QProcess::NotRunning)
            throw TunnelError(formatMessage("kcptun 客户端没有启动（%@）。", {program.toStdString()}));
        document.bridgeKcptun({node.tag, localPort, address.toStdString(), remotePort});
    }
}

QCoro::Task<void> KcptunBridges::stop() {
    stopping_ = true;
    for (const auto& client : clients_) {
        if (client->state() != QProcess::NotRunning) client->terminate();
    }
    // All clients were asked to end above, so they wind down side by side; one that outlasts its
    // grace of 3 s is killed and awaited once more.
    for (const auto& client : clients_) {
        const bool ended = co_await untilStopped(*client, stopGrace);
        if (!ended) {
            client->kill();
            co_await untilStopped(*client, stopGrace);
        }
    }
}

}  // namespace tavorin::tunnel

#include "KcptunBridges.moc"
