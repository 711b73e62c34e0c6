/*
 * Reduces a network path to a kind and a signature, so that two links can be compared with ==. A
 * path that is not satisfied gives "none" without a look at its interfaces; otherwise the first
 * interface whose type has a kind here decides, in the order the path lists them. The label is
 * only for display, while caseName() supplies the untranslated text inside the signature.
 */
#include "Tunnel/NetworkLink.h"

#include <optional>

#include "Platform/AppMessages.h"

namespace tavorin {
namespace {

std::optional<NetworkLink::Kind> knownKind(NetworkInterface::Type type) {
    switch (type) {
        case NetworkInterface::Type::wifi:
            return NetworkLink::Kind::wifi;
        case NetworkInterface::Type::cellular:
            return NetworkLink::Kind::cellular;
        case NetworkInterface::Type::wired:
            return NetworkLink::Kind::wired;
        case NetworkInterface::Type::loopback:
        case NetworkInterface::Type::other:
            break;
    }
    // No value makes the constructor go on to the next interface instead of settling on
    // Kind::other too early.
    return std::nullopt;
}

}  // namespace

NetworkLink::NetworkLink(const NetworkPath& path) : known(true) {
    if (!path.satisfied) {
        kind = Kind::none;
        signature = "none";
        return;
    }
    for (const NetworkInterface& interface : path.interfaces) {
        if (const std::optional<Kind> found = knownKind(interface.type)) {
            kind = *found;
            // The interface name is part of the signature, so moving from "wlan0:wifi" to
            // "wlan1:wifi" makes the links unequal though the kind stays wifi.
            signature = interface.name + ":" + std::string(caseName(kind));
            return;
        }
    }
    kind = Kind::other;
    signature = "other";
}

std::string NetworkLink::label() const {
    switch (kind) {
        case Kind::none:
            return localized("无网络");  // Network type: no connection
        case Kind::wifi:
            return "Wi-Fi";  // the same in every language
        case Kind::cellular:
            return localized("蜂窝");  // Network type: cellular data
        case Kind::wired:
            return localized("有线");  // Network type: wired Ethernet
        case Kind::other:
            break;
    }
    return localized("其他");  // Network type: other (neither Wi-Fi nor cellular)
}

std::string_view caseName(NetworkLink::Kind kind) {
    switch (kind) {
        case NetworkLink::Kind::none:
            return "none";
        case NetworkLink::Kind::wifi:
            return "wifi";
        case NetworkLink::Kind::cellular:
            return "cellular";
        case NetworkLink::Kind::wired:
            return "wired";
        case NetworkLink::Kind::other:
            break;
    }
    return "other";
}

}  // namespace tavorin
