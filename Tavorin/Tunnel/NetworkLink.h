#pragma once
// The network the machine is on, as the VPN controller tells changes apart: the kind of the
// interface in use and a signature naming it.
#include <string>
#include <string_view>

#include "Platform/NetworkPath.h"

namespace tavorin {

struct NetworkLink {
    // In declaration order; the case names are the texts of `signature`.
    enum class Kind { none, wifi, cellular, wired, other };

    Kind kind = Kind::other;
    // "<interface>:<kind>" (e.g. "wlan0:wifi"), "none" without a usable path, "other" when no
    // interface of a known kind is available.
    std::string signature;
    // False only in the controller's initial value; every link built from a path is known.
    bool known = false;

    NetworkLink() = default;
    explicit NetworkLink(const NetworkPath& path);

    // The kind's label, shown among the connection facts.
    std::string label() const;

    friend bool operator==(const NetworkLink&, const NetworkLink&) = default;
};

std::string_view caseName(NetworkLink::Kind kind);

}  // namespace tavorin
