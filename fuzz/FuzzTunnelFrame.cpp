// The tunnel service's frame and header decoder, fed the bytes a client or a tunnel process
// sends, as a decoder that takes long start frames and as one that does not: no input may
// crash it, only a start passes the common bound, every frame it returns encodes back to the
// same frame, and the JSON payloads decode strictly (decode, encode, decode gives the same
// record).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Wire/Frame.h"
#include "Wire/Records.h"
#include "Wire/TunnelProcess.h"

namespace {

using namespace tavorin::wire;

void check(bool condition) {
    if (!condition) std::abort();
}

void roundTripPayload(const Frame& frame) {
    const auto& payload = frame.payload;
    try {
        const auto event = decodeStatusEvent(payload);
        check(decodeStatusEvent(encodeStatusEvent(event)) == event);
    } catch (const clientcore::json::JsonError&) {
    }
    try {
        const auto request = tunnelprocess::decodeStartRequest(payload);
        check(tunnelprocess::decodeStartRequest(tunnelprocess::encodeStartRequest(request)) == request);
    } catch (const clientcore::json::JsonError&) {
    }
    try {
        const auto value = parsePayload(payload);
        const auto state = configurationStateFromJson(value);
        check(configurationStateFromJson(configurationStateToJson(state)) == state);
    } catch (const clientcore::json::JsonError&) {
    }
}

// One pass as a decoder that takes long start frames (the service's, after the handshake, and
// the tunnel's), one as any other.
void decode(std::string_view bytes, bool largeStart) {
    FrameDecoder decoder;
    if (largeStart) decoder.acceptLargeStart();
    // Arrives in uneven pieces, as a stream does.
    for (std::size_t offset = 0, piece = 1; offset < bytes.size(); offset += piece, piece = piece * 2 + 1) {
        decoder.append(bytes.substr(offset, piece));
        try {
            while (auto frame = decoder.next()) {
                check(frame->payload.size() <= maxFrameLengthOf(frame->header.type));
                FrameDecoder again;
                if (largeStart) again.acceptLargeStart();
                again.append(encodeFrame(frame->header, frame->payload));
                check(again.next() == frame);
                roundTripPayload(*frame);
            }
        } catch (const FrameError&) {
            return;  // the connection would be closed here
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool largeStart : {false, true}) decode(bytes, largeStart);
    return 0;
}
