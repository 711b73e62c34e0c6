#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/FakeClock.h"
#include "Tunnel/NodeLatency.h"
#include "support/TestNamespace.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using clientcore::NodeProfile;
using clientcore::Uuid;
using Result = NodeLatency::Result;

// A socket bound to 127.0.0.1 on a port the kernel picks; `address` names it.
int loopbackSocket(int type, sockaddr_in& address) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return fd;
}

// A TCP listener on 127.0.0.1. A silent one has its accept queue filled first: the kernel
// then drops further SYNs, so handshakes to it hang as with a host that drops the packets.
class LoopbackListener {
   public:
    enum class Kind { accepting, silent, closed };

    explicit LoopbackListener(Kind kind = Kind::accepting) {
        sockaddr_in address{};
        socket_ = loopbackSocket(SOCK_STREAM, address);
        port_ = ntohs(address.sin_port);
        if (kind == Kind::closed) {
            close(socket_);
            socket_ = -1;
            return;
        }
        listen(socket_, kind == Kind::silent ? 0 : 64);
        if (kind == Kind::silent) {
            filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~LoopbackListener() {
        if (filler_ >= 0) close(filler_);
        if (socket_ >= 0) close(socket_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }

   private:
    int socket_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

NodeProfile node(const std::string& host, int port) {
    NodeProfile profile;
    profile.id = Uuid::random();
    profile.name = host;
    profile.host = host;
    profile.port = port;
    return profile;
}

// Sockets of this process, from the kernel's tables, whose remote port is `port`. The tables
// are read in pieces while other processes open and close sockets, so a socket may be listed
// twice or not at all: counts are only waited for, never asserted once.
int udpSockets(int port) {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> counted;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, status, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> status >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const int remotePort = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
            if (remotePort == port && inodes.contains(inode)) counted.insert(inode);
        }
    }
    return static_cast<int>(counted.size());
}

class NodeLatencyTest : public ::testing::Test {
   protected:
    explicit NodeLatencyTest(NodeLatency::Options options = {false, {}})
        : latency(clock, std::move(options)) {}

    bool waitUntil(const std::function<bool()>& condition, int milliseconds = 3000) {
        return QTest::qWaitFor(condition, milliseconds);
    }
    bool finished() {
        return waitUntil([&] { return !latency.running(); });
    }
    Result result(const NodeProfile& profile) { return latency.results().at(profile.id); }

    FakeClock clock;
    NodeLatency latency;
};

TEST_F(NodeLatencyTest, TimesHandshakesToLoopbackListeners) {
    LoopbackListener first, second;
    LoopbackListener closed(LoopbackListener::Kind::closed);
    const std::vector<NodeProfile> nodes = {node("127.0.0.1", first.port()), node("localhost", second.port()),
                                            node("127.0.0.1", closed.port()), node("127.0.0.1", 70000)};
    QSignalSpy published(&latency, &NodeLatency::resultsChanged);
    latency.test(nodes);
    EXPECT_TRUE(latency.running());
    EXPECT_EQ(published.count(), 4);
    for (const NodeProfile& profile : nodes) EXPECT_EQ(result(profile), Result::testing());
    EXPECT_EQ(latency.label(nodes[0].id), "测速中");

    // No clock moves: the closed port and the port past 65535 fail at once, not at the limit.
    ASSERT_TRUE(finished());
    EXPECT_EQ(published.count(), 8);  // one by one
    for (int at : {0, 1}) {
        ASSERT_EQ(result(nodes[at]).kind, Result::Kind::ms);
        EXPECT_GE(result(nodes[at]).milliseconds, 1);
        EXPECT_EQ(latency.label(nodes[at].id), std::to_string(result(nodes[at]).milliseconds) + " ms");
    }
    EXPECT_EQ(result(nodes[2]), Result::failed());
    EXPECT_EQ(result(nodes[3]), Result::failed());
    EXPECT_EQ(latency.label(nodes[2].id), "超时");
    EXPECT_FALSE(latency.label(Uuid::random()).has_value());
    EXPECT_EQ(clock.pendingCount(), 0u);  // every limit was cancelled with its probe
}

// With the machine's own path: probes wait for it, are bound to its physical interface, and
// loopback addresses stay reachable all the same.
TEST(NodeLatencyOnThisMachine, FollowsTheNetworkPath) {
    FakeClock clock;
    NodeLatency latency(clock);
    LoopbackListener listener;
    const NodeProfile local = node("127.0.0.1", listener.port());
    latency.test({local});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !latency.running(); }, 3000));
    EXPECT_EQ(latency.results().at(local.id).kind, Result::Kind::ms);
}

TEST_F(NodeLatencyTest, RoundsDownToWholeMillisecondsOfAtLeastOne) {
    EXPECT_EQ(NodeLatency::milliseconds(0ns), 1);
    EXPECT_EQ(NodeLatency::milliseconds(400us), 1);
    EXPECT_EQ(NodeLatency::milliseconds(999'999ns), 1);
    EXPECT_EQ(NodeLatency::milliseconds(1ms), 1);
    EXPECT_EQ(NodeLatency::milliseconds(1'999us), 1);
    EXPECT_EQ(NodeLatency::milliseconds(42'900us), 42);
    EXPECT_EQ(NodeLatency::milliseconds(5s), 5000);
}

TEST_F(NodeLatencyTest, AnEmptyListEndsOnceItsTaskRan) {
    QSignalSpy running(&latency, &NodeLatency::runningChanged);
    latency.test({});
    EXPECT_TRUE(latency.running());
    EXPECT_TRUE(finished());
    EXPECT_EQ(running.count(), 2);
}

TEST_F(NodeLatencyTest, AtMostEightInFlightEachUntilTheLimit) {
    LoopbackListener open;
    std::vector<std::unique_ptr<LoopbackListener>> silent;
    std::vector<NodeProfile> nodes = {node("127.0.0.1", open.port())};
    for (int at = 0; at < 19; ++at) {
        silent.push_back(std::make_unique<LoopbackListener>(LoopbackListener::Kind::silent));
        nodes.push_back(node("127.0.0.1", silent.back()->port()));
    }
    latency.test(nodes);
    // The open node ends at once and the ninth takes its place: eight handshakes hang.
    ASSERT_TRUE(waitUntil([&] { return result(nodes[0]).kind == Result::Kind::ms; }));
    ASSERT_TRUE(waitUntil([&] { return latency.connectingSockets() == 8; }));
    // Whatever is still queued for the prober runs; no ninth socket opens.
    QCoreApplication::processEvents();
    EXPECT_EQ(latency.connectingSockets(), 8u);
    EXPECT_EQ(result(nodes[8]), Result::testing());
    EXPECT_EQ(result(nodes[9]), Result::testing());

    clock.advance(4999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(result(nodes[1]), Result::testing());
    clock.advance(1ms);  // the first eight reach their limit; the next eight start
    for (int at = 1; at <= 8; ++at) EXPECT_EQ(result(nodes[at]), Result::failed());
    ASSERT_TRUE(waitUntil([&] { return latency.connectingSockets() == 8; }));
    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return latency.connectingSockets() == 3; }));  // the last three
    clock.advance(5s);
    EXPECT_TRUE(finished());
    for (int at = 1; at < 20; ++at) EXPECT_EQ(result(nodes[at]), Result::failed());
    EXPECT_TRUE(waitUntil([&] { return latency.connectingSockets() == 0; }));
}

TEST_F(NodeLatencyTest, ANewTestCancelsTheRunningOne) {
    std::vector<std::unique_ptr<LoopbackListener>> silent;
    std::vector<NodeProfile> first;
    for (int at = 0; at < 8; ++at) {
        silent.push_back(std::make_unique<LoopbackListener>(LoopbackListener::Kind::silent));
        first.push_back(node("127.0.0.1", silent.back()->port()));
    }
    latency.test(first);
    ASSERT_TRUE(waitUntil([&] { return latency.connectingSockets() == 8; }));

    LoopbackListener open;
    const NodeProfile second = node("127.0.0.1", open.port());
    latency.test({second});
    EXPECT_TRUE(waitUntil([&] { return latency.connectingSockets() == 0; }));  // every socket closed
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(second).kind, Result::Kind::ms);
    clock.advance(10s);
    for (const NodeProfile& profile : first) EXPECT_EQ(result(profile), Result::testing());  // not stored
}

// A name server that never answers: the lookup hangs until the probe ends.
class SilentNameServer {
   public:
    SilentNameServer() {
        sockaddr_in address{};
        socket_ = loopbackSocket(SOCK_DGRAM, address);
        port_ = ntohs(address.sin_port);
    }
    ~SilentNameServer() { close(socket_); }
    int port() const { return port_; }
    std::string servers() const { return "127.0.0.1:" + std::to_string(port_); }

   private:
    int socket_ = -1;
    int port_ = 0;
};

class NodeLatencyLookupTest : public NodeLatencyTest {
   protected:
    NodeLatencyLookupTest() : NodeLatencyTest({false, {server.servers()}}) {}
    static inline SilentNameServer server;
};

TEST_F(NodeLatencyLookupTest, TheLimitCountsFromBeforeTheLookupAndCancelStopsIt) {
    const NodeProfile unresolved = node("node.example.test", 443);
    latency.test({unresolved});
    ASSERT_TRUE(waitUntil([&] { return udpSockets(server.port()) == 1; }));
    clock.advance(5s);
    EXPECT_EQ(result(unresolved), Result::failed());
    EXPECT_TRUE(waitUntil([&] { return udpSockets(server.port()) == 0; }));

    latency.test({unresolved});
    ASSERT_TRUE(waitUntil([&] { return udpSockets(server.port()) == 1; }));
    latency.test({});
    EXPECT_TRUE(waitUntil([&] { return udpSockets(server.port()) == 0; }));
    EXPECT_TRUE(finished());
}

TEST_F(NodeLatencyTest, APeerThatDropsSynsFailsAtTheLimitInANamespace) {
    PELLUX_IN_TEST_NAMESPACE();
    test::run("ip addr add 10.9.0.1/32 dev lo");
    test::run(
        "nft add table inet peer && "
        "nft add chain inet peer input '{ type filter hook input priority 0; }' && "
        "nft add rule inet peer input tcp dport 7000 tcp flags syn drop && "
        "nft add rule inet peer input tcp dport 7001 reject with icmp type host-unreachable");
    const NodeProfile silent = node("10.9.0.1", 7000);
    const NodeProfile unreachable = node("10.9.0.1", 7001);
    latency.test({silent, unreachable});
    ASSERT_TRUE(waitUntil([&] { return latency.results().at(unreachable.id) == Result::failed(); }));
    ASSERT_TRUE(waitUntil([&] { return latency.connectingSockets() == 1; }));
    QTest::qWait(300);
    clock.advance(4999ms);
    EXPECT_EQ(result(silent), Result::testing());
    clock.advance(1ms);
    EXPECT_EQ(result(silent), Result::failed());
    EXPECT_TRUE(finished());
    EXPECT_TRUE(waitUntil([&] { return latency.connectingSockets() == 0; }));
}

// The tunnel's route is preferred, but probes are bound to the physical interface: the peer
// drops SYNs that come through the tunnel's link and refuses those that come directly.
TEST_F(NodeLatencyTest, ProbesAreBoundToTheFirstPhysicalInterfaceInANamespace) {
    PELLUX_IN_TEST_NAMESPACE();
    test::run("ip netns add peer");
    test::run("ip link add phys0 type veth peer name phys0p && ip link set phys0p netns peer");
    test::run("ip link add tun0 type veth peer name tun0p && ip link set tun0p netns peer");
    test::run("ip addr add 10.1.0.2/24 dev phys0 && ip link set phys0 up");
    test::run("ip addr add 10.2.0.2/24 dev tun0 && ip link set tun0 up");
    test::run(
        "ip netns exec peer sh -c 'ip link set lo up && ip addr add 10.9.0.1/32 dev lo && "
        "ip addr add 10.1.0.1/24 dev phys0p && ip link set phys0p up && "
        "ip addr add 10.2.0.1/24 dev tun0p && ip link set tun0p up && "
        "nft add table inet peer && "
        "nft add chain inet peer input \"{ type filter hook input priority 0; }\" && "
        "nft add rule inet peer input iifname tun0p tcp flags syn drop'");
    test::run("ip route add default via 10.2.0.1 dev tun0 metric 10");
    test::run("ip route add default via 10.1.0.1 dev phys0 metric 100");
    const auto index = [](const char* name) { return static_cast<int>(if_nametoindex(name)); };
    const NodeProfile target = node("10.9.0.1", 80);

    latency.setPath({true,
                     {{"tun0", index("tun0"), NetworkInterface::Type::other},
                      {"lo", index("lo"), NetworkInterface::Type::loopback},
                      {"phys0", index("phys0"), NetworkInterface::Type::wired}}});
    latency.test({target});
    ASSERT_TRUE(finished());  // refused at once: the SYN went out on phys0
    EXPECT_EQ(result(target), Result::failed());

    // With no physical interface nothing is bound, and the probe takes the tunnel's route.
    latency.setPath({true, {{"tun0", index("tun0"), NetworkInterface::Type::other}}});
    latency.test({target});
    QTest::qWait(300);
    EXPECT_EQ(result(target), Result::testing());
    clock.advance(5s);
    EXPECT_EQ(result(target), Result::failed());
}

}  // namespace
}  // namespace tavorin
