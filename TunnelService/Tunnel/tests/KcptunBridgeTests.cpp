// A kcptun node through the real kcptun client, against Debian's kcptun server on loopback.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <optional>
#include <string>
#include <thread>

#include "FakeEngineScript.h"
#include "KcptunClientConfig.h"
#include "TunnelHarness.h"
#include "ValidationFixtures.h"
#include "clientcore/ConfigBuilder.h"

namespace tavorin::tunnel {
namespace {

using namespace std::chrono_literals;
using clientcore::NodeProfile;
using clientcore::ProxyKind;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The quote is escaped in JSON and the last characters are not ASCII, so a key that is pasted in
// unescaped or in the wrong encoding would fail to match the server's.
const std::string kcptunKey = "kcp\"key/密钥";

// Echoes every byte back on one connection at a time, on a thread of its own: the test's own
// thread blocks while it waits for the answer.
class EchoServer {
   public:
    // Port 0 lets the kernel choose, so the real number is known only after getsockname. The
    // thread starts last, when the socket is listening and port_ is set, so it needs no lock.
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                // The way out of the loop: accept fails once the destructor has shut the listener
                // down.
                if (connection < 0) return;
                char buffer[4096];
                ssize_t count = 0;
                while ((count = ::read(connection, buffer, sizeof buffer)) > 0)
                    (void)!::write(connection, buffer, static_cast<std::size_t>(count));
                ::close(connection);
            }
        });
    }
    // The shutdown wakes a thread blocked in accept, which closing alone would not reliably do.
    // The join then waits for the thread, so clients must have closed their connections by now or
    // it would stay in read.
    ~EchoServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    quint16 port() const { return port_; }

   private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// The socket closes on return, which frees the number for the kcptun server to bind.
quint16 freeUdpPort() {
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

// The children of `parent` running `program`, by /proc.
std::vector<qint64> childrenRunning(qint64 parent, const QString& program) {
    std::vector<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open, so a failure just means skipping
        // it.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The program name in parentheses may itself contain spaces or brackets, so the split
        // starts after the last ")". From "12 (a b) S 77 ..." the fields are "S", "77", and index
        // 1 is the parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() != parent) continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program) found.push_back(pid);
    }
    return found;
}

// Gives an empty array when the file cannot be opened, the same as for an empty file.
QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty when no connection is made; otherwise whatever arrived, possibly less than was sent. The 5
// seconds apply to each wait, not to the whole exchange. The waits block this thread, so the peer
// has to run elsewhere.
std::optional<QByteArray> roundTrip(quint16 port, const QByteArray& data) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return std::nullopt;
    socket.write(data);
    QByteArray received;
    while (received.size() < data.size() && socket.waitForReadyRead(5000)) received += socket.readAll();
    return received;
}

// Stored options are all text, while the client expects typed JSON: "1200" becomes the number 1200
// and the empty value of "nocomp" becomes true. An IPv6 server address gets brackets, to keep its
// colons apart from the port's.
TEST(KcptunBridge, TheClientConfigurationCarriesTheStoredOptionsAndTheKey) {
    const json config = json::parse(kcptunClientConfig({{"crypt", "twofish"},
                                                        {"mode", "fast2"},
                                                        {"mtu", "1200"},
                                                        {"nocomp", ""},
                                                        {"key", "k"},
                                                        {"datashard", "5"}},
                                                       40000, "2001:db8::1", 29900));
    EXPECT_EQ(config, (json{{"localaddr", "127.0.0.1:40000"},
                            {"remoteaddr", "[2001:db8::1]:29900"},
                            {"quiet", true},
                            {"crypt", "twofish"},
                            {"mode", "fast2"},
                            {"mtu", 1200},
                            {"nocomp", true},
                            {"key", "k"},
                            {"datashard", 5}}));
}

TEST(KcptunBridge, ANodeReachesItsServerThroughTheRealClientWithTheKeyOnlyInThePipe) {
    const QString client = QStandardPaths::findExecutable(QStringLiteral("kcptun-client"));
    const QString server = QStandardPaths::findExecutable(QStringLiteral("kcptun-server"));
    // Without both real programs there is nothing to test, so the case is skipped, not failed.
    if (client.isEmpty() || server.isEmpty()) GTEST_SKIP() << "the kcptun package is not installed";

    EchoServer echo;
    const quint16 kcpPort = freeUdpPort();
    QProcess kcpServer;
    kcpServer.setProcessChannelMode(QProcess::MergedChannels);
    kcpServer.start(
        server, {QStringLiteral("-t"), QStringLiteral("127.0.0.1:%1").arg(echo.port()), QStringLiteral("-l"),
                 QStringLiteral("127.0.0.1:%1").arg(kcpPort), QStringLiteral("--key"),
                 QString::fromStdString(kcptunKey), QStringLiteral("--crypt"), QStringLiteral("aes"),
                 QStringLiteral("--mode"), QStringLiteral("fast")});
    ASSERT_TRUE(kcpServer.waitForStarted(5000));

    NodeProfile node = clientcore::testing::makeNode(ProxyKind::shadowsocks, "kcp");
    node.host = "127.0.0.1";
    node.port = kcpPort;
    node.options = clientcore::ProtocolOptions(false);
    // Cipher and mode must equal those the server was started with above, or the two ends will not
    // understand each other. The key is left out here and travels with the plugin secrets instead.
    node.options->plugin = clientcore::ShadowsocksPlugin("kcptun", {{"crypt", "aes"}, {"mode", "fast"}});
    clientcore::ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    snapshot.selectedID = node.id;
    TunnelHandoff::Secrets secrets;
    secrets.secrets.set(node.id, "ss-password");
    secrets.pluginSecrets.set(node.id, kcptunKey);

    test::FakeEngineScript script;
    test::TunnelHarness tunnel;
    // The order is fixed: the profile is saved before the process is launched, and the start
    // message with the secrets follows once there is a process to receive it.
    tunnel.saveProfile(snapshot);
    tunnel.launch({QStringLiteral("--engine"), script.engine()});
    tunnel.sendStart(test::secretsOption(secrets));
    ASSERT_TRUE(tunnel.connected());

    const json run = script.recordedJson(QStringLiteral("run.json"));
    json outbound;
    for (const json& candidate : run.at("outbounds"))
        if (candidate.at("tag") == "proxy") outbound = candidate;
    EXPECT_EQ(outbound.at("server"), "127.0.0.1");
    // The bridge takes over the plugin's work, so the engine must see an ordinary Shadowsocks
    // server on loopback. It is limited to TCP because kcptun carries TCP streams only.
    EXPECT_FALSE(outbound.contains("plugin"));
    EXPECT_FALSE(outbound.contains("plugin_opts"));
    EXPECT_EQ(outbound.at("network"), "tcp");
    // Searches for the key as it would look inside JSON, with its quote escaped; the raw form
    // could never occur in the dump.
    EXPECT_EQ(run.dump().find("kcp\\\"key"), std::string::npos);
    // Sends the client's own UDP packets to the server outside the proxy. Otherwise they would be
    // routed into the very outbound that depends on them, and loop.
    EXPECT_EQ(run.at("route").at("rules")[1], (json{{"action", "route"},
                                                    {"ip_cidr", {"127.0.0.1/32"}},
                                                    {"port", kcpPort},
                                                    {"network", "udp"},
                                                    {"outbound", "direct"}}));
    const auto bridgePort = outbound.at("server_port").get<quint16>();
    // The test connects to the bridge itself, so the bytes go through the client, over UDP to the
    // kcptun server, on to the echo server and back. A match proves that both ends use the same
    // key and cipher.
    EXPECT_EQ(roundTrip(bridgePort, "through kcp"), QByteArray("through kcp")) << tunnel.log().toStdString();

    const std::vector<qint64> clients = childrenRunning(tunnel.pid(), client);
    // Exactly one client is expected for the one kcptun node; the process is needed below to look
    // into its arguments and environment.
    ASSERT_EQ(clients.size(), 1u);
    for (const char* place : {"cmdline", "environ"})
        EXPECT_FALSE(procFile(clients[0], place).contains(QByteArray::fromStdString(kcptunKey))) << place;
    EXPECT_THAT(tunnel.log().toStdString(), Not(HasSubstr(kcptunKey)));

    tunnel.sendStop();
    EXPECT_EQ(tunnel.exitCode(10s), 0);
    // The client must be gone by the time the tunnel has exited, or it would go on holding its
    // port.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1/exe").arg(clients[0])));
    // Ending the server also closes its connections to the echo server, whose destructor waits for
    // them.
    kcpServer.kill();
    kcpServer.waitForFinished(3000);
}

// Each case must be refused with its own message and exit status 1, as opposed to the 0 of a
// requested stop.
TEST(KcptunBridge, ANodeThatCannotBeBridgedEndsTheStartWithTheReason) {
    NodeProfile kcp = clientcore::testing::makeNode(ProxyKind::shadowsocks, "kcp");
    kcp.options = clientcore::ProtocolOptions(false);
    kcp.options->plugin = clientcore::ShadowsocksPlugin("kcptun", {{"crypt", "aes"}, {"mode", "fast"}});
    NodeProfile upstream = clientcore::testing::makeNode(ProxyKind::trojan, "upstream");
    struct Case {
        const char* name;
        bool chained;
        const char* crypt;
        QByteArray path;
        std::string expected;
    };
    const Case cases[] = {
        {"no kcptun client", false, "aes", "/nonexistent", "找不到 kcptun 客户端 kcptun-client"},
        {"behind an upstream node", true, "aes", qgetenv("PATH"), "kcptun 节点不能经由前置节点连接"},
        // Debian's client would quietly use "aes" in its place.
        {"a cipher the client lacks", false, "aes-128-gcm", qgetenv("PATH"), "不支持 aes-128-gcm 加密方式"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so the chain or cipher set for one does not carry over to the
        // next.
        NodeProfile node = kcp;
        if (c.chained) node.via = upstream.id;
        if (std::string(c.name) == "a cipher the client lacks")
            node.options->plugin->options["crypt"] = "aes-128-gcm";
        clientcore::ProfileSnapshot snapshot;
        // The upstream node is in every profile, but only the chained case refers to it.
        snapshot.nodes = {node, upstream};
        snapshot.selectedID = node.id;
        TunnelHandoff::Secrets secrets;
        // Both nodes have passwords, so a missing secret cannot be what ends the start.
        secrets.secrets.set(node.id, "pw");
        secrets.secrets.set(upstream.id, "pw");
        test::FakeEngineScript script;
        test::TunnelHarness tunnel;
        tunnel.saveProfile(snapshot);
        // The tunnel process inherits PATH at launch, so the change is needed only around that
        // call and is undone before anything else in the test relies on it.
        const QByteArray saved = qgetenv("PATH");
        qputenv("PATH", c.path);
        tunnel.launch({QStringLiteral("--engine"), script.engine()});
        qputenv("PATH", saved);
        tunnel.sendStart(test::secretsOption(secrets));
        EXPECT_THAT(tunnel.disconnectError().value_or(""), HasSubstr(c.expected));
        EXPECT_EQ(tunnel.exitCode(10s), 1);
    }
}

}  // namespace
}  // namespace tavorin::tunnel
