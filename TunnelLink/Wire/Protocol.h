#pragma once
// What the application and tavorin-tunneld say over the service socket, in frames of
// Frame.h. Payloads are compact JSON objects unless a type says otherwise.
//
// The client connects, sends "hello" {"version": 1} and waits for the reply before anything
// else; the service answers a version it does not speak with an "error" and closes. After the
// handshake the service also sends "status" events, unasked, for every configuration of the
// caller's uid, whoever caused the change.
//
// Requests (client -> service), each with a fresh requestID, each answered by exactly one
// "reply" or "error" frame with the same requestID:
//   hello                 {"version": n}             -> {"version": n}
//   loadAll               -                          -> {"configurations": [State...]}
//   save     [configID]   {"fields": Fields}         -> State   (no configID: a new one)
//   reload   configID     -                          -> State
//   start    configID     {"options": {text: text}}  -> {}      (the only frame with secrets, and
//                                                                the only one past maxFrameLength)
//   stop     configID     -                          -> {}
//   message  configID     raw provider message       -> reply with or without data
//   lastDisconnectError configID -                   -> {"error": Error} or {}
// Events (service -> client, requestID 0):
//   status   configID     {"status": n, "connectedDate": seconds since 2001 | absent}
//
// State:  {"identifier": UUID, "fields": Fields, "status": n, "connectedDate": ... | absent}
// Fields: Records.h (configurationFieldsToJson).
// Error:  {"code": one of errorcodes, "detail": text | absent}
#include <cstdint>
#include <string_view>

namespace tavorin::wire {

inline constexpr std::int64_t protocolVersion = 1;
inline constexpr std::string_view defaultSocketPath = "/run/tavorin/tunneld.sock";
// Configurations live under <state directory>/<uid>/.
inline constexpr std::string_view defaultStateDirectory = "/var/lib/tavorin";

namespace frametypes {
inline constexpr std::string_view hello = "hello";
inline constexpr std::string_view loadAll = "loadAll";
inline constexpr std::string_view save = "save";
inline constexpr std::string_view reload = "reload";
inline constexpr std::string_view start = "start";
inline constexpr std::string_view stop = "stop";
inline constexpr std::string_view message = "message";
inline constexpr std::string_view lastDisconnectError = "lastDisconnectError";
inline constexpr std::string_view reply = "reply";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view status = "status";
}  // namespace frametypes

// Error codes of "error" replies and of last disconnect errors. A client maps each to its own
// text; an unknown code reads as serviceFailed.
namespace errorcodes {
inline constexpr std::string_view versionMismatch = "versionMismatch";
inline constexpr std::string_view badRequest = "badRequest";  // malformed, or unknown type
inline constexpr std::string_view notFound = "notFound";      // no such configuration of this uid
inline constexpr std::string_view invalidConfiguration = "invalidConfiguration";
inline constexpr std::string_view tooManyConfigurations = "tooManyConfigurations";
// The configuration could not be written; the detail is a reason of storagereasons, or absent.
inline constexpr std::string_view storageFailed = "storageFailed";
// A configuration past the stored bound, or one that would make the uid's list exceed a frame;
// also the answer to any request whose reply could not fit one frame. The detail is a reason
// of toolargereasons, or absent.
inline constexpr std::string_view tooLarge = "tooLarge";
inline constexpr std::string_view disabled = "disabled";
inline constexpr std::string_view notRunning = "notRunning";  // a message to a tunnel not connected
inline constexpr std::string_view sharedDirectoryRefused = "sharedDirectoryRefused";
inline constexpr std::string_view tunnelFailed = "tunnelFailed";  // with the tunnel's detail
inline constexpr std::string_view tunnelExited = "tunnelExited";  // ended without a reason
inline constexpr std::string_view onDemandWithoutSecrets = "onDemandWithoutSecrets";
}  // namespace errorcodes

// Why a storageFailed write failed, where the client has a text of its own for it.
namespace storagereasons {
inline constexpr std::string_view noSpace = "noSpace";  // the disk, or the uid's quota, is full
}  // namespace storagereasons

// Why a tooLarge refusal came, where it is not the configuration itself.
namespace toolargereasons {
// A start's options do not fit the tunnel's start frame, or the uid keeps too many already.
inline constexpr std::string_view startOptions = "startOptions";
}  // namespace toolargereasons

}  // namespace tavorin::wire
