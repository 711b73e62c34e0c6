#pragma once
// What the engine's local control API answers, read strictly enough to trust and loosely
// enough for the engine's habits (null for an empty list, unknown keys). Plain values; the
// readers throw clientcore::json::JsonError on anything they cannot use.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavorin::tunnel {

// One open connection of GET /connections.
struct EngineConnection {
    std::string id;
    std::string host;  // the host name, else the destination address
    std::string network;
    std::string outbound;  // the innermost outbound of the chain: the one that carried it
    std::string rule;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    double startedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    friend bool operator==(const EngineConnection&, const EngineConnection&) = default;
};

struct ConnectionsReply {
    std::int64_t uploadTotal = 0;
    std::int64_t downloadTotal = 0;
    std::vector<EngineConnection> connections;
    friend bool operator==(const ConnectionsReply&, const ConnectionsReply&) = default;
};

struct DelayTest {
    double testedAt = 0;  // seconds since 2001
    std::int64_t delay = 0;
    friend bool operator==(const DelayTest&, const DelayTest&) = default;
};

// One entry of GET /proxies.
struct EngineProxy {
    std::string type;
    std::optional<std::string> now;  // groups only: the member in use
    std::vector<std::string> all;    // groups only: the members in order
    std::optional<DelayTest> lastTest;
    bool isGroup() const { return !all.empty(); }
    friend bool operator==(const EngineProxy&, const EngineProxy&) = default;
};

// One line of the GET /traffic stream: bytes per second.
struct TrafficSample {
    std::int64_t up = 0;
    std::int64_t down = 0;
    friend bool operator==(const TrafficSample&, const TrafficSample&) = default;
};

ConnectionsReply readConnections(std::string_view text);
std::map<std::string, EngineProxy> readProxies(std::string_view text);
// GET /group/TAG/delay: member -> delay in ms (failed members missing or 0).
std::map<std::string, std::int64_t> readGroupDelay(std::string_view text);
// GET /proxies/TAG/delay: {"delay": ms}.
std::int64_t readProxyDelay(std::string_view text);
TrafficSample readTraffic(std::string_view line);

// An RFC 3339 time ("2026-12-19T08:30:00.123456789+08:00") as seconds since 2001-01-01 UTC.
std::optional<double> secondsSinceReferenceDate(std::string_view rfc3339);

}  // namespace tavorin::tunnel
