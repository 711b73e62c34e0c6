/*
 * Builds frames with encodeFrame and cuts a received byte stream back into frames with
 * FrameDecoder. The owner appends bytes as they arrive and then calls next() until it returns
 * nothing, since one append can complete several frames. The decoder checks lengths as soon as the
 * bytes for each check are there and keeps a parsed header between calls. Sender and receiver
 * apply the same header rules through checkHeader.
 */
#include "Wire/Frame.h"

#include "Wire/Protocol.h"
#include "Wire/TunnelProcess.h"
#include "clientcore/support/Json.h"

namespace tavorin::wire {
namespace {

namespace json = clientcore::json;

static_assert(frametypes::start == startFrameType && tunnelprocess::frametypes::start == startFrameType,
              "both start frames carry the start options");

constexpr std::size_t prefixLength = 4;
constexpr std::size_t maxTypeLength = 64;

void appendUint32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xff));
    out.push_back(static_cast<char>((value >> 16) & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

// Reads through unsigned char, because a plain char may be signed and a byte such as 0xff would
// then spread its sign over the higher bits.
std::uint32_t readUint32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

void checkHeader(const FrameHeader& header) {
    if (header.type.empty() || header.type.size() > maxTypeLength) throw FrameError("frame type length");
    // The ID is unsigned here but is read back as a signed integer, so the upper half of its range
    // could not make the round trip.
    if (header.requestID > static_cast<std::uint64_t>(INT64_MAX)) throw FrameError("frame requestID range");
}

std::string headerText(const FrameHeader& header) {
    checkHeader(header);
    json::Json value = json::Json::object();
    value["type"] = header.type;
    value["hasData"] = header.hasData;
    // Zero and an empty configID are left out; parseHeader puts the same values back for missing
    // keys.
    if (header.requestID != 0) value["requestID"] = header.requestID;
    if (!header.configID.empty()) value["configID"] = header.configID;
    auto text = json::dump(value);
    if (text.size() > maxHeaderLength) throw FrameError("frame header too long");
    return text;
}

FrameHeader parseHeader(std::string_view text) {
    FrameHeader header;
    try {
        // The header is one flat object, so a small nesting limit is enough.
        const auto value = json::parse(text, {.maxDepth = 2});
        const json::ObjectReader reader(value);
        reader.refuseKeysOutside({"type", "requestID", "configID", "hasData"});
        header.type = reader.string("type");
        header.hasData = reader.boolean("hasData");
        const auto requestID = reader.optionalInteger("requestID").value_or(0);
        // Checked before the cast, which would turn -1 into a huge unsigned number.
        if (requestID < 0) throw FrameError("frame requestID range");
        header.requestID = static_cast<std::uint64_t>(requestID);
        header.configID = reader.optionalString("configID").value_or("");
    } catch (const json::JsonError& error) {
        throw FrameError(std::string("frame header: ") + error.what());
    }
    checkHeader(header);
    return header;
}

}  // namespace

std::string encodeFrame(const FrameHeader& header, std::string_view payload) {
    if (!header.hasData && !payload.empty()) throw FrameError("payload without hasData");
    const auto text = headerText(header);
    // The announced length leaves out its own four bytes: a 30-byte header and a 10-byte payload
    // give 4 + 30 + 10 = 44, and the whole frame takes 48 bytes.
    const auto length = prefixLength + text.size() + payload.size();
    if (length > maxFrameLengthOf(header.type)) throw FrameError("frame too long");
    std::string out;
    out.reserve(prefixLength + length);
    // The bounds checked above keep both lengths well within 32 bits, so the casts lose nothing.
    appendUint32(out, static_cast<std::uint32_t>(length));
    appendUint32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
    out.append(payload);
    return out;
}

void FrameDecoder::append(std::string_view bytes) {
    // Drop what was consumed before growing, so a long stream keeps one small buffer.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        // Waiting until about half is consumed keeps the copying in proportion: with 600 of 1000
        // bytes consumed, 400 move to the front.
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

// Returning nothing consumes nothing, so the call can be repeated after each append. A header
// already parsed is kept in header_, and later calls for that frame only wait for the rest.
std::optional<Frame> FrameDecoder::next() {
    const auto available = buffer_.size() - offset_;
    if (available < prefixLength) return std::nullopt;
    const char* start = buffer_.data() + offset_;
    const std::size_t length = readUint32(start);
    // Refused as soon as the prefix is known, before the peer sends the rest.
    if (length > (largeStart_ ? maxStartFrameLength : maxFrameLength)) throw FrameError("frame too long");
    // Also keeps length - prefixLength below from wrapping around.
    if (length < prefixLength) throw FrameError("frame too short");
    const char* headerStart = start + 2 * prefixLength;
    if (!header_) {
        if (available < 2 * prefixLength) return std::nullopt;
        const std::size_t headerLength = readUint32(start + prefixLength);
        if (headerLength > maxHeaderLength || headerLength > length - prefixLength)
            throw FrameError("frame header length");
        if (available < 2 * prefixLength + headerLength) return std::nullopt;
        auto header = parseHeader(std::string_view(headerStart, headerLength));
        // The header comes first: a long frame that is no "start" is refused before its rest.
        if (length > maxFrameLengthOf(header.type)) throw FrameError("frame too long");
        // With hasData set an empty payload is allowed; without it the header must fill the frame
        // exactly.
        if (!header.hasData && length != prefixLength + headerLength)
            throw FrameError("payload without hasData");
        header_ = std::move(header);
        headerLength_ = headerLength;
        // A long frame grows the buffer once, not by doubling.
        buffer_.reserve(offset_ + prefixLength + length);
        // reserve may have moved the buffer, so the pointers taken before it are worked out again.
        start = buffer_.data() + offset_;
        headerStart = start + 2 * prefixLength;
    }
    if (available < prefixLength + length) return std::nullopt;
    Frame frame;
    frame.header = std::move(*header_);
    // Moving out of the optional leaves it engaged; without the reset the next frame would be cut
    // with this one's header.
    header_.reset();
    frame.payload.assign(headerStart + headerLength_, length - prefixLength - headerLength_);
    offset_ += prefixLength + length;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    // What a long frame took goes back, rather than stay with the connection.
    if (length > maxFrameLength) {
        // Bytes of a following frame may already be here; they move to the front before the spare
        // capacity is given up.
        buffer_.erase(0, offset_);
        offset_ = 0;
        buffer_.shrink_to_fit();
    }
    return frame;
}

}  // namespace tavorin::wire
