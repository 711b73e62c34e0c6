/*
 * Checks how the system's network links become a NetworkPath: link types read from a sysfs tree,
 * Wi-Fi names read from generic netlink answers, and a monitor that reports path changes. The type
 * and answer tests run on data built here. The monitor tests change links with ip commands in a
 * test namespace and wait on the Qt event loop for notices, which PathRecorder gathers in most of
 * them. Steps within a monitor test build on the links and routes left by the steps before, so
 * their order matters.
 */
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/genetlink.h>
#include <linux/if_arp.h>
#include <linux/nl80211.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Network/InterfaceTypes.h"
#include "Platform/Network/NetworkPathMonitor.h"
#include "Platform/Network/WifiNetworkNames.h"
#include "Platform/QueuedExecutor.h"
#include "support/TestNamespace.h"

namespace tavorin {
namespace {

using Type = NetworkInterface::Type;

// A sysfs tree laid out as the kernel does: class/net/<name> links to the device directory.
class FakeSysfs {
   public:
    FakeSysfs() : root_(dir_.path().toStdString()) {
        std::filesystem::create_directories(root_ / "class/net");
    }

    // Returns the real device directory, not the link, so that a caller can add further marks to
    // it, such as a wireless or bridge directory.
    std::filesystem::path add(const std::string& name, const std::string& deviceDirectory,
                              const std::string& uevent = "") {
        const std::filesystem::path device = root_ / deviceDirectory / name;
        std::filesystem::create_directories(device);
        std::ofstream(device / "uevent") << "INTERFACE=" << name << "\n" << uevent;
        // A relative link target is resolved from the directory holding the link, so it is
        // computed from class/net: wg0 points to ../../devices/virtual/net/wg0.
        std::filesystem::create_directory_symlink(std::filesystem::relative(device, root_ / "class/net"),
                                                  root_ / "class/net" / name);
        return device;
    }
    const std::filesystem::path& root() const { return root_; }

   private:
    // Must stay declared before root_, whose initialiser reads its path. The tree is deleted along
    // with this member.
    QTemporaryDir dir_;
    std::filesystem::path root_;
};

TEST(InterfaceTypes, KindsFromSysfs) {
    FakeSysfs sysfs;
    // wlp2s0 is marked by its wireless directory and wlan1 by its DEVTYPE; either mark alone must
    // be enough.
    std::filesystem::create_directory(sysfs.add("wlp2s0", "devices/pci0000:00/0000:02:00.0/net") /
                                      "wireless");
    sysfs.add("wlan1", "devices/pci0000:00/0000:03:00.0/net", "DEVTYPE=wlan\n");
    sysfs.add("wwan0", "devices/pci0000:00/0000:04:00.0/net", "DEVTYPE=wwan\n");
    // Nothing in this entry says cellular, so the ARPHRD_RAWIP in its case has to.
    sysfs.add("rmnet0", "devices/platform/modem/net");
    sysfs.add("enp3s0", "devices/pci0000:00/0000:05:00.0/net");
    sysfs.add("br0", "devices/virtual/net", "DEVTYPE=bridge\n");
    // Placed under a PCI path with no DEVTYPE, so the "veth" in its case is what marks it as
    // virtual. docker0 below is the reverse: its case has no kind, but its directory holds a
    // bridge entry.
    sysfs.add("veth7", "devices/pci0000:00/fake/net");
    std::filesystem::create_directory(sysfs.add("docker0", "devices/other/net") / "bridge");
    std::ofstream(sysfs.add("tun0", "devices/misc/net") / "tun_flags") << "0x1001\n";
    sysfs.add("wg0", "devices/virtual/net", "DEVTYPE=wireguard\n");
    const InterfaceTypeReader reader(sysfs.root());

    struct Case {
        LinkFacts link;
        Type expected;
    };
    // The last rows test names without a proper entry. missing0 falls back to its Ethernet type
    // and counts as wired. The name with slashes would lead from class/net to the wireless wlp2s0
    // if it were simply joined to the path, so it must give other, as must an empty name.
    const std::vector<Case> cases = {
        {{"lo", ARPHRD_LOOPBACK, ""}, Type::loopback},
        {{"wlp2s0", ARPHRD_ETHER, ""}, Type::wifi},
        {{"wlan1", ARPHRD_ETHER, ""}, Type::wifi},
        {{"wwan0", ARPHRD_NONE, ""}, Type::cellular},
        {{"rmnet0", ARPHRD_RAWIP, ""}, Type::cellular},
        {{"enp3s0", ARPHRD_ETHER, ""}, Type::wired},
        {{"br0", ARPHRD_ETHER, "bridge"}, Type::other},
        {{"veth7", ARPHRD_ETHER, "veth"}, Type::other},
        {{"docker0", ARPHRD_ETHER, ""}, Type::other},
        {{"tun0", ARPHRD_NONE, ""}, Type::other},
        {{"wg0", ARPHRD_NONE, "wireguard"}, Type::other},
        {{"missing0", ARPHRD_ETHER, ""}, Type::wired},
        {{"../../devices/pci0000:00/0000:02:00.0/net/wlp2s0", ARPHRD_ETHER, ""}, Type::other},
        {{"", ARPHRD_ETHER, ""}, Type::other},
    };
    for (const Case& test : cases) EXPECT_EQ(reader.type(test.link), test.expected) << test.link.name;
}

// One generic netlink answer with one attribute, as the kernel lays it out.
std::vector<std::uint32_t> genericAnswer(std::uint16_t type, std::uint16_t attribute,
                                         const std::string& value) {
    // 32-bit words give the alignment netlink headers need. The 1024 bytes are ample for the short
    // values used here; mnl_attr_put does not check the room left, so longer values need a larger
    // buffer.
    std::vector<std::uint32_t> buffer(256);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = type;
    auto* header = static_cast<genlmsghdr*>(mnl_nlmsg_put_extra_header(message, sizeof(genlmsghdr)));
    header->cmd = 1;
    mnl_attr_put(message, attribute, value.size(), value.data());
    // Rounds the byte length up to whole words. A 2-byte value gives 16 for the netlink header, 4
    // for the generic header and 8 for the padded attribute: 28 bytes, so 7 words. Callers
    // multiply by 4 to get bytes back.
    buffer.resize((message->nlmsg_len + 3) / 4);
    return buffer;
}

TEST(WifiNetworkNames, ReadsTheKernelsAnswers) {
    const std::uint16_t id = 0x1c;
    const auto family =
        genericAnswer(GENL_ID_CTRL, CTRL_ATTR_FAMILY_ID, std::string(reinterpret_cast<const char*>(&id), 2));
    EXPECT_EQ(genericFamilyId(family.data(), family.size() * 4), id);
    // Ten bytes cannot hold even the 16-byte netlink header.
    EXPECT_FALSE(genericFamilyId(family.data(), 10).has_value());  // cut short

    // The length is given in bytes: three letters, two bytes for the accented one, a space and
    // 0xff make 7.
    const std::string name("Caf\xc3\xa9 \xff", 7);  // an SSID is bytes, not always UTF-8
    const auto answer = genericAnswer(id, NL80211_ATTR_SSID, name);
    EXPECT_EQ(interfaceSsid(answer.data(), answer.size() * 4), name);
    // An SSID has at most 32 bytes, so 33 is the first length to refuse.
    const auto tooLong = genericAnswer(id, NL80211_ATTR_SSID, std::string(33, 'x'));
    EXPECT_FALSE(interfaceSsid(tooLong.data(), tooLong.size() * 4).has_value());
    // A well-formed answer with a different attribute must not have its text taken for an SSID.
    const auto other = genericAnswer(id, NL80211_ATTR_IFNAME, "wlan0");
    EXPECT_FALSE(interfaceSsid(other.data(), other.size() * 4).has_value());
}

TEST(WifiNetworkNames, NoNameWithoutWifi) {
    PELLUX_IN_TEST_NAMESPACE();
    WifiNetworkNames names;
    EXPECT_FALSE(names.ssid(1).has_value());  // loopback
    // Linux gives no interface the index 0.
    EXPECT_FALSE(names.ssid(0).has_value());
}

// Collects the paths a monitor delivers to the main thread.
class PathRecorder {
   public:
    PathRecorder() {
        // The thread check matters because paths is read and written without a lock.
        monitor_.start(queuedOn(&context_), [this](const NetworkPath& path) {
            EXPECT_EQ(QThread::currentThread(), context_.thread());
            paths.push_back(path);
        });
    }

    // Waits for the next notice and returns it; fails the test when none comes.
    NetworkPath next() {
        // Counted at the call, so a notice handled earlier does not satisfy the wait. Call this
        // after a change without running the event loop in between. If several notices arrive
        // together, the newest is returned.
        const std::size_t seen = paths.size();
        if (!QTest::qWaitFor([&] { return paths.size() > seen; }, 3000)) {
            ADD_FAILURE() << "no path notice came";
            return {};
        }
        return paths.back();
    }

    std::vector<NetworkPath> paths;

   private:
    QObject context_;
    // Declared last so that it is destroyed first, while context_ and paths, which its handler
    // uses, still exist.
    NetworkPathMonitor monitor_;
};

// Keeps the order of the path, because the tests check how interfaces are ranked and not just
// which are present.
std::vector<std::string> names(const NetworkPath& path) {
    std::vector<std::string> result;
    for (const NetworkInterface& interface : path.interfaces) result.push_back(interface.name);
    return result;
}

// A veth pair whose far end stays in this namespace, up, with an IPv4 address on the near end.
void addLink(const std::string& name, const std::string& subnet) {
    test::run("ip link add " + name + " type veth peer name " + name + "p");
    // Both ends go up, since a veth end has a carrier only while its peer is up.
    test::run("ip link set " + name + "p up && ip link set " + name + " up");
    test::run("ip addr add " + subnet + ".2/24 dev " + name);
}

TEST(NetworkPathMonitor, StartStateAndChangesInANamespace) {
    PELLUX_IN_TEST_NAMESPACE();
    addLink("wan0", "10.1.0");
    test::run("ip route add default via 10.1.0.1 dev wan0 metric 100");

    PathRecorder recorder;
    NetworkPath path = recorder.next();
    EXPECT_TRUE(path.satisfied);
    // The interface with the default route comes before lo, which has none. The far end wan0p is
    // up too but got no address, and is not expected.
    EXPECT_EQ(names(path), (std::vector<std::string>{"wan0", "lo"}));
    ASSERT_EQ(path.interfaces.size(), 2u);
    EXPECT_EQ(path.interfaces[0].type, Type::other);  // veth
    EXPECT_EQ(path.interfaces[1].type, Type::loopback);
    EXPECT_GT(path.interfaces[0].index, 0);

    addLink("wan1", "10.2.0");
    // The lower metric wins: 50 puts wan1 ahead of wan0 with 100.
    test::run("ip route add default via 10.2.0.1 dev wan1 metric 50");
    path = recorder.next();
    EXPECT_TRUE(path.satisfied);
    EXPECT_EQ(names(path), (std::vector<std::string>{"wan1", "wan0", "lo"}));

    test::run("ip link set wan1 down");
    path = recorder.next();
    EXPECT_TRUE(path.satisfied);
    EXPECT_EQ(names(path), (std::vector<std::string>{"wan0", "lo"}));

    // Taken down, the link lost its IPv4 route: up again, it carries none.
    test::run("ip link set wan1 up");
    path = recorder.next();
    EXPECT_EQ(names(path), (std::vector<std::string>{"wan0", "lo", "wan1"}));

    // The links stay up with their addresses, yet without a default route the path is not
    // satisfied.
    test::run("ip route del default dev wan0");
    path = recorder.next();
    EXPECT_FALSE(path.satisfied);
    EXPECT_EQ(names(path), (std::vector<std::string>{"lo", "wan0", "wan1"}));

    // nodad skips duplicate address detection, so the address is usable at once. The IPv6 default
    // route alone must then satisfy the path.
    test::run("ip -6 addr add 2001:db8:1::2/64 dev wan1 nodad");
    test::run("ip -6 route add default via 2001:db8:1::1 dev wan1 metric 10");
    path = recorder.next();
    EXPECT_TRUE(path.satisfied);
    EXPECT_EQ(names(path).front(), "wan1");

    // No carrier: the far end goes down, the near end stops running.
    test::run("ip link set wan1p down");
    path = recorder.next();
    EXPECT_FALSE(path.satisfied);
    EXPECT_EQ(names(path), (std::vector<std::string>{"lo", "wan0"}));

    test::run("ip link del wan0");
    path = recorder.next();
    EXPECT_EQ(names(path), (std::vector<std::string>{"lo"}));
}

TEST(NetworkPathMonitor, OneNoticePerBurst) {
    PELLUX_IN_TEST_NAMESPACE();
    PathRecorder recorder;
    // Takes the start notice first, so that the burst accounts for the second entry in paths.
    EXPECT_FALSE(recorder.next().satisfied);

    // Many changes in quick succession, as when a network comes up.
    QElapsedTimer sinceBurst;
    // Taking wan0 down drops its first default route, so the burst adds another at the end and
    // finishes with a satisfied path.
    test::run(
        "ip link add wan0 type veth peer name wan0p && ip link set wan0p up && ip link set wan0 up && "
        "ip addr add 10.1.0.2/24 dev wan0 && ip addr add 10.1.0.3/24 dev wan0 && "
        "ip route add default via 10.1.0.1 dev wan0 && ip link set wan0 down && ip link set wan0 up && "
        "ip route add default via 10.1.0.1 dev wan0 metric 5");
    // Started after the commands return, so a notice sent at once would fail the 150 ms check.
    sinceBurst.start();
    const NetworkPath path = recorder.next();
    EXPECT_GE(sinceBurst.elapsed(), 150);
    EXPECT_TRUE(path.satisfied);
    EXPECT_EQ(names(path), (std::vector<std::string>{"wan0", "lo"}));
    // Leaves time for a surplus notice to show up. The two expected are the start state and the
    // burst.
    QTest::qWait(500);
    EXPECT_EQ(recorder.paths.size(), 2u);

    // A burst that ends where it began gives no notice at all.
    test::run("ip addr add 10.1.0.9/24 dev wan0 && ip addr del 10.1.0.9/24 dev wan0");
    QTest::qWait(500);
    EXPECT_EQ(recorder.paths.size(), 2u);
}

TEST(NetworkPathMonitor, MonitorsShareOneReaderAndStopCleanly) {
    PELLUX_IN_TEST_NAMESPACE();
    // Held by pointer so that it can be destroyed in mid-test, while second keeps running.
    auto first = std::make_unique<PathRecorder>();
    // Waiting here makes sure the current path has been read before second starts.
    first->next();
    // A monitor started later gets the current path at once.
    PathRecorder second;
    EXPECT_FALSE(second.next().satisfied);
    first.reset();
    // With first gone, this change must still reach second.
    addLink("wan0", "10.1.0");
    test::run("ip route add default via 10.1.0.1 dev wan0");
    EXPECT_TRUE(second.next().satisfied);
}

TEST(NetworkPathMonitor, CancelFromInsideTheHandler) {
    PELLUX_IN_TEST_NAMESPACE();
    QObject context;
    NetworkPathMonitor monitor;
    int calls = 0;
    monitor.start(queuedOn(&context), [&](const NetworkPath&) {
        ++calls;
        // Cancels while the monitor's own handler is still running, which must neither hang nor
        // let another call through.
        monitor.cancel();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 3000));
    // A new link changes the path and would bring a second call if the monitor were still active;
    // the wait gives that call time to arrive.
    addLink("wan0", "10.1.0");
    QTest::qWait(400);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tavorin
