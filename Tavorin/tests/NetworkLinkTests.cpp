/*
 * Checks how a NetworkPath is reduced to a NetworkLink: a kind, a signature text and an equality
 * that tells whether the link changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tunnel/NetworkLink.h"

namespace tavorin {
namespace {

using Type = NetworkInterface::Type;
using Kind = NetworkLink::Kind;

NetworkPath path(bool satisfied, std::vector<NetworkInterface> interfaces) {
    return {satisfied, std::move(interfaces)};
}

TEST(NetworkLink, DescribesTheFirstInterfaceOfAKnownKind) {
    // List order decides, not type: for tun0, wlan0, eth0 the tunnel is skipped and wlan0 gives
    // "wlan0:wifi". An unsatisfied path gives none even though wlan0 is listed.
    const struct {
        NetworkPath path;
        Kind kind;
        std::string signature;
    } rows[] = {
        {path(false, {{"wlan0", 3, Type::wifi}}), Kind::none, "none"},
        {path(true, {}), Kind::other, "other"},
        {path(true, {{"lo", 1, Type::loopback}, {"tun0", 9, Type::other}}), Kind::other, "other"},
        {path(true, {{"tun0", 9, Type::other}, {"wlan0", 3, Type::wifi}, {"eth0", 2, Type::wired}}),
         Kind::wifi, "wlan0:wifi"},
        {path(true, {{"eth0", 2, Type::wired}, {"wlan0", 3, Type::wifi}}), Kind::wired, "eth0:wired"},
        {path(true, {{"wwan0", 4, Type::cellular}}), Kind::cellular, "wwan0:cellular"},
    };
    for (const auto& row : rows) {
        const NetworkLink link(row.path);
        EXPECT_EQ(link.kind, row.kind) << row.signature;
        EXPECT_EQ(link.signature, row.signature);
        // A link built from a path is known, even when its kind is none or other.
        EXPECT_TRUE(link.known);
    }
    // The interface index (3 against 7) and the interfaces after the chosen one do not count.
    EXPECT_EQ(NetworkLink(path(true, {{"wlan0", 3, Type::wifi}})),
              NetworkLink(path(true, {{"wlan0", 7, Type::wifi}, {"eth0", 2, Type::wired}})))
        << "the same interface and kind: no change to notice";
    // A default link shares the kind other with an empty satisfied path, yet the two must compare
    // unequal.
    const NetworkLink initial;
    EXPECT_FALSE(initial.known);
    EXPECT_EQ(initial.kind, Kind::other);
    EXPECT_EQ(initial.signature, "");
    EXPECT_NE(initial, NetworkLink(path(true, {})));
}

TEST(NetworkLink, Labels) {
    const struct {
        Kind kind;
        const char* label;
    } rows[] = {{Kind::none, "无网络"},
                {Kind::wifi, "Wi-Fi"},
                {Kind::cellular, "蜂窝"},
                {Kind::wired, "有线"},
                {Kind::other, "其他"}};
    for (const auto& row : rows) {
        // Only the kind is set, so the label cannot depend on a signature.
        NetworkLink link;
        link.kind = row.kind;
        EXPECT_EQ(link.label(), row.label);
    }
}

}  // namespace
}  // namespace tavorin
