#pragma once
// The machine's links, addresses and default routes as rtnetlink describes them, kept up to
// date message by message, and the network path they make. Plain C++: the messages are
// outside input and this part is fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Network/InterfaceTypes.h"
#include "Platform/NetworkPath.h"

struct nlmsghdr;

namespace tavorin {

class RtnetlinkState {
   public:
    // What one datagram said about the dumps this side asked for, by sequence number.
    struct Outcome {
        std::vector<std::uint32_t> dumpsDone;
        std::vector<std::uint32_t> dumpsInterrupted;  // ended, but the kernel's tables moved meanwhile
        std::vector<std::uint32_t> dumpsFailed;       // answered with an error
        bool changed = false;                         // a link, address or route changed
    };

    struct Link {
        LinkFacts facts;
        unsigned flags = 0;  // IFF_*
        friend bool operator==(const Link&, const Link&) = default;
    };

    // Applies every well-formed message of one datagram in order; malformed ones are skipped.
    // `data` must be aligned for nlmsghdr.
    Outcome apply(const void* data, std::size_t length);
    void clear();

    // Links that are up and running with an address, those carrying a default route of the
    // main table first (lowest metric first), then by index. Satisfied when the first one
    // carries a default route. `typeOf` gives each link's kind.
    NetworkPath path(const std::function<NetworkInterface::Type(int index, const LinkFacts&)>& typeOf) const;

    const std::map<int, Link>& links() const { return links_; }

   private:
    // Family, prefix length and address bytes.
    using Address = std::tuple<int, int, std::string>;
    // Family, type of service, metric, outgoing interface, gateway bytes.
    using DefaultRoute = std::tuple<int, int, std::uint32_t, int, std::string>;

    void applyLink(const nlmsghdr* message, bool added, Outcome& outcome);
    void applyAddress(const nlmsghdr* message, bool added, Outcome& outcome);
    void applyRoute(const nlmsghdr* message, bool added, Outcome& outcome);
    void forgetRoutesThrough(int index);

    std::map<int, Link> links_;
    std::map<int, std::set<Address>> addresses_;
    std::set<DefaultRoute> defaultRoutes_;
};

}  // namespace tavorin
