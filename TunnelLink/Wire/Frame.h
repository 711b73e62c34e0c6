#pragma once
// The frames of the tunnel service's socket and of the channel between the service and a
// tunnel process. A frame is a 4-byte big-endian length, then that many bytes: a 4-byte
// big-endian header length, the header (one compact JSON object) and the raw payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavorin::wire {

// Bytes after the length prefix. A peer announcing more is cut off at once.
inline constexpr std::size_t maxFrameLength = 1024 * 1024;
inline constexpr std::size_t maxHeaderLength = 4096;
// The one frame allowed past maxFrameLength: a "start" carries the start options, which grow
// with the nodes of a group (some 66 bytes each); this bound holds a million of them.
inline constexpr std::string_view startFrameType = "start";
inline constexpr std::size_t maxStartFrameLength = 64 * 1024 * 1024;

// The bound of a frame of `type`.
constexpr std::size_t maxFrameLengthOf(std::string_view type) {
    return type == startFrameType ? maxStartFrameLength : maxFrameLength;
}

struct FrameHeader {
    std::string type;             // what the frame is; see Protocol.h and TunnelProcess.h
    std::uint64_t requestID = 0;  // pairs a reply with its request; 0 for events
    std::string configID;         // the configuration concerned, upper-case UUID; may be empty
    bool hasData = false;         // false: no payload at all (not the same as an empty one)

    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

struct Frame {
    FrameHeader header;
    std::string payload;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// A frame that breaks the format or its bounds. The text names the fault, never content.
class FrameError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Throws FrameError when the frame would exceed the bound of its type, or the header is not valid.
std::string encodeFrame(const FrameHeader& header, std::string_view payload = {});

// Cuts a byte stream into frames. After a FrameError the stream cannot be trusted any more:
// close it. Every frame is held to maxFrameLength until acceptLargeStart().
class FrameDecoder {
   public:
    void append(std::string_view bytes);
    // The next complete frame, or absent until more bytes arrive. Throws FrameError.
    std::optional<Frame> next();
    // Bytes received but not yet returned as frames.
    std::size_t buffered() const { return buffer_.size() - offset_; }
    // From the next frame on, a "start" may be as long as maxStartFrameLength: for the one end
    // that receives start frames, once it trusts its peer that far.
    void acceptLargeStart() { largeStart_ = true; }
    // The frame begun is a "start" (its header has arrived, the rest not yet).
    bool startUnderway() const { return header_ && header_->type == startFrameType; }

   private:
    std::string buffer_;
    std::size_t offset_ = 0;
    bool largeStart_ = false;
    // The header of the frame begun, read as soon as it is whole.
    std::optional<FrameHeader> header_;
    std::size_t headerLength_ = 0;
};

}  // namespace tavorin::wire
