#pragma once
// How tavorin-tunneld runs tavorin-tunnel: one process per running configuration, started by
// the service and spoken to over one inherited socket.
//
// Start. The service runs the executable (its --tunnel path) with exactly these arguments,
// none of them secret:
//   tavorin-tunnel --channel-fd 3 --configuration <UUID> --uid <owner uid>
//                  [--directory-fd 4] [--engine <engine executable>]
// an environment of its own (PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
// and LANG=C.UTF-8; nothing of the service's), stdin on /dev/null and stdout/stderr on the
// service's own (the journal: never a secret there). Every other descriptor is closed.
//   fd 3  one end of a SOCK_STREAM socket pair: frames of Frame.h both ways (the channel);
//   fd 4  present when the configuration names a shared directory: that directory, opened
//         O_DIRECTORY|O_NOFOLLOW after the service checked it belongs to the uid, has mode
//         0700 and is no symlink. Open files in it with openat(fd, name, O_NOFOLLOW).
//
// Service -> tunnel:
//   "start"    first frame, exactly once: StartRequest below as JSON. It carries the start
//              options with the secrets; the channel is the only way they reach the tunnel.
//   "message"  requestID n, a provider message exactly as the application sent it.
//   "stop"     stop: report "disconnecting", end the engine, exit 0.
// Tunnel -> service:
//   "status"   {"status": n} with 2 connecting, 3 connected, 4 reasserting, 5 disconnecting.
//              The service reports connecting from the moment it starts the process and takes
//              the connected date when the tunnel first says connected.
//   "reply"    requestID n: exactly one per "message"; hasData false means no data.
//   "disconnectError" {"code": "tunnelFailed", "detail": text} sent before exiting for a
//              failure; the detail is shown to the user (plain text, no secret, at most
//              maxDetailLength bytes, cut beyond).
//
// End. The session ends when the channel closes or the process exits; the service then
// answers every message still pending with no data, reaps the process and reports
// "disconnected". Its last disconnect error is the "disconnectError" sent, if any; else none
// after a "stop" followed by exit 0; else (a crash, a signal, an exit unasked) "tunnelExited".
// After "stop" the tunnel has stopGraceSeconds to exit before SIGTERM, then as long again
// before SIGKILL.
#include <cstdint>
#include <string>
#include <string_view>

#include "Records/TunnelRecords.h"

namespace tavorin::wire::tunnelprocess {

inline constexpr int channelDescriptor = 3;
inline constexpr int directoryDescriptor = 4;
inline constexpr std::string_view channelFdArgument = "--channel-fd";
inline constexpr std::string_view directoryFdArgument = "--directory-fd";
inline constexpr std::string_view configurationArgument = "--configuration";
inline constexpr std::string_view uidArgument = "--uid";
inline constexpr std::string_view engineArgument = "--engine";
inline constexpr int stopGraceSeconds = 5;
inline constexpr std::size_t maxDetailLength = 2048;

namespace frametypes {
inline constexpr std::string_view start = "start";
inline constexpr std::string_view message = "message";
inline constexpr std::string_view stop = "stop";
inline constexpr std::string_view status = "status";
inline constexpr std::string_view reply = "reply";
inline constexpr std::string_view disconnectError = "disconnectError";
}  // namespace frametypes

// The "start" payload:
// {"configuration": Fields, "identifier": UUID, "onDemand": bool, "options": {text: text}}
struct StartRequest {
    std::string identifier;
    TunnelConfigurationFields configuration;  // as saved; "sharedDirectory" is fd 4
    TunnelStartOptions options;               // the last options of a start from the app
    bool onDemand = false;                    // started by an on-demand rule

    friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

// Throw clientcore::json::JsonError on anything that is not exactly the form above.
std::string encodeStartRequest(const StartRequest& request);
StartRequest decodeStartRequest(std::string_view payload);

std::string encodeStatus(TunnelStatus status);
// Only the four statuses a tunnel reports are accepted.
TunnelStatus decodeStatus(std::string_view payload);

}  // namespace tavorin::wire::tunnelprocess
