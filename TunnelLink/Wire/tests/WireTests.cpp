/*
 * Checks the frame codec and the JSON record converters, mostly by encoding a value, decoding it
 * and comparing the two. The frame tests also build raw bytes by hand, since encodeFrame cannot be
 * used for streams the decoder must refuse. In them a FrameDecoder is fed with append() and
 * drained with next(), which gives a frame, gives nothing while bytes are lacking, or throws
 * FrameError. The record tests expect JsonError for altered values.
 */
#include <gtest/gtest.h>

#include "Wire/Frame.h"
#include "Wire/Records.h"
#include "Wire/TunnelProcess.h"

namespace tavorin::wire {
namespace {

using clientcore::json::JsonError;

// Big-endian, four bytes: 258 becomes 00 00 01 02.
std::string lengthPrefix(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xff),
            static_cast<char>((length >> 8) & 0xff), static_cast<char>(length & 0xff)};
}

// The outer length counts the inner length field, the header and the payload, but not itself. The
// 16-byte header {"type":"reply"} with no payload gives an outer length of 20 and an inner one of
// 16. Nothing here checks the header, so broken ones pass through to the decoder.
std::string rawFrame(std::string_view header, std::string_view payload) {
    return lengthPrefix(static_cast<std::uint32_t>(4 + header.size() + payload.size())) +
           lengthPrefix(static_cast<std::uint32_t>(header.size())) + std::string(header) +
           std::string(payload);
}

TEST(FrameTests, RoundTripsByteByByteAndKeepsNoDataApartFromEmptyData) {
    // The explicit size keeps the leading NUL; built from the literal alone, the string would be
    // empty.
    const std::string binary("\0\xff\n\"", 4);
    const std::vector<Frame> frames{
        {{"message", 7, "5F1C1D0E-6E52-4B0C-9C6B-2B4C5C1F0A11", true}, binary},
        {{"reply", 7, "", true}, ""},
        {{"reply", 8, "", false}, ""},
    };
    std::string stream;
    for (const auto& frame : frames) stream += encodeFrame(frame.header, frame.payload);
    FrameDecoder decoder;
    std::vector<Frame> decoded;
    // next() runs after every byte, so it must give nothing at each cut inside a length, header or
    // payload, and the frame once its last byte arrives.
    for (char byte : stream) {
        decoder.append(std::string_view(&byte, 1));
        while (auto frame = decoder.next()) decoded.push_back(*frame);
    }
    EXPECT_EQ(decoded, frames);
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameTests, RefusesAnOversizedFrameAsSoonAsItsLengthIsKnown) {
    FrameDecoder decoder;
    // Only the four prefix bytes are appended, so the refusal cannot depend on any of the body
    // arriving.
    decoder.append(lengthPrefix(maxFrameLength + 1));
    EXPECT_THROW(decoder.next(), FrameError);
    EXPECT_THROW(encodeFrame({"message", 1, "", true}, std::string(maxFrameLength, 'x')), FrameError);
    // The largest frame passes.
    const FrameHeader header{"message", 1, "", true};
    // Taking off the four bytes of the outer prefix, which it does not count, leaves what the
    // header costs within the limit. A payload of maxFrameLength - overhead then makes the counted
    // length exactly maxFrameLength.
    const auto overhead = encodeFrame(header, "").size() - 4;
    const auto largest = encodeFrame(header, std::string(maxFrameLength - overhead, 'x'));
    FrameDecoder accepting;
    accepting.append(largest);
    EXPECT_TRUE(accepting.next().has_value());
}

// A header on its own, as the first bytes of a frame of `length` bytes in all.
std::string frameStart(std::size_t length, std::string_view header) {
    return lengthPrefix(static_cast<std::uint32_t>(length)) +
           lengthPrefix(static_cast<std::uint32_t>(header.size())) + std::string(header);
}

TEST(FrameTests, OnlyAStartMayBeLongAndOnlyWhereTheDecoderTakesOne) {
    const std::string start = R"({"type":"start","hasData":true,"requestID":2})";
    const std::string message = R"({"type":"message","hasData":true,"requestID":2})";
    enum class Outcome { refused, waits };
    struct Case {
        const char* name;
        bool largeStart;
        std::string beginning;  // the first bytes; the rest of the frame never comes
        Outcome outcome;
    };
    // The case cut at 20 bytes keeps the two lengths (8 bytes) and 12 bytes of header,
    // {"type":"sta, so the type cannot be known yet and the decoder has to wait. The same length
    // is refused once a whole header says "message".
    const std::vector<Case> cases{
        {"a long start where none is taken", false, frameStart(maxFrameLength + 1, start), Outcome::refused},
        {"a start past its own bound, by its prefix alone", true, lengthPrefix(maxStartFrameLength + 1),
         Outcome::refused},
        {"a long message, as soon as its header shows it", true, frameStart(maxFrameLength + 1, message),
         Outcome::refused},
        {"a long frame before its header is whole", true, frameStart(maxFrameLength + 1, start).substr(0, 20),
         Outcome::waits},
        {"a long start", true, frameStart(maxStartFrameLength, start), Outcome::waits},
        {"a message at the common bound", true, frameStart(maxFrameLength, message), Outcome::waits},
    };
    for (const auto& item : cases) {
        FrameDecoder decoder;
        // Must precede next(): without it a start is held to maxFrameLength like any other frame.
        if (item.largeStart) decoder.acceptLargeStart();
        decoder.append(item.beginning);
        if (item.outcome == Outcome::refused)
            EXPECT_THROW(decoder.next(), FrameError) << item.name;
        else
            EXPECT_EQ(decoder.next(), std::nullopt) << item.name;
    }

    // The largest start goes through whole, and so does what follows it.
    const FrameHeader header{"start", 2, "", true};
    const auto overhead = encodeFrame(header).size() - 4;
    const std::string payload(maxStartFrameLength - overhead, 's');
    // One byte past the bound: the encoder keeps the same limit for a start as the decoder.
    EXPECT_THROW(encodeFrame(header, payload + "s"), FrameError);
    const auto stream = encodeFrame(header, payload) + encodeFrame({"stop", 0, "", false});
    FrameDecoder decoder;
    decoder.acceptLargeStart();
    // These 100 bytes hold both lengths and the whole header but only a little of the payload, so
    // the decoder already knows that a start is underway. ClientConnection::mayRead relies on that
    // answer to grant the larger per-uid allowance.
    decoder.append(std::string_view(stream).substr(0, 100));
    EXPECT_EQ(decoder.next(), std::nullopt);
    EXPECT_TRUE(decoder.startUnderway());
    decoder.append(std::string_view(stream).substr(100));
    const auto frame = decoder.next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->header, header);
    EXPECT_EQ(frame->payload.size(), payload.size());
    EXPECT_FALSE(decoder.startUnderway());
    // No append in between: the stop frame was already buffered behind the start and must survive
    // its removal.
    EXPECT_EQ(decoder.next(), (Frame{{"stop", 0, "", false}, ""}));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameTests, RefusesMalformedFrames) {
    // Each stream is as long as its outer length claims, so the decoder has no reason to wait and
    // must throw. In the first, a length of 2 cannot hold the four-byte header length; in the
    // last, 8 leaves 4 bytes for a header said to have 9.
    const std::vector<std::string> streams{
        lengthPrefix(2) + "ab",                                         // shorter than its header length
        rawFrame(R"({"type":"reply","hasData":false})", "x"),           // payload without hasData
        rawFrame(R"({"type":"reply"})", ""),                            // hasData missing
        rawFrame(R"({"type":"","hasData":false})", ""),                 // empty type
        rawFrame(R"({"type":"reply","hasData":false,"extra":1})", ""),  // unknown key
        rawFrame(R"({"type":"reply","hasData":false,"requestID":-1})", ""),
        rawFrame(R"({"type":"reply","hasData":false,"requestID":1.5})", ""),
        rawFrame(R"({"type":"reply","type":"x","hasData":false})", ""),  // duplicate key
        rawFrame(R"(["reply"])", ""),
        lengthPrefix(8) + lengthPrefix(9) + "abcd",  // header length past the frame
    };
    for (const auto& stream : streams) {
        FrameDecoder decoder;
        decoder.append(stream);
        EXPECT_THROW(decoder.next(), FrameError) << testing::PrintToString(stream);
    }
}

// Sets a protocol with a nested provider configuration and three rules, one with network names,
// including a non-ASCII one, and two with empty lists, so a round trip covers both.
TunnelConfigurationFields sampleFields() {
    TunnelConfigurationFields fields;
    fields.protocolConfiguration = TunnelProviderProtocol{
        "com.tavorin.client.PacketTunnel",
        "Pellux VPN",
        clientcore::json::Json{{"enterprise", true},
                               {"sharedDirectory", "/home/u/.local/share/.pellux-1000"}},
        false,
        true,
        true};
    fields.localizedDescription = "Pellux VPN";
    fields.isEnabled = true;
    fields.onDemandRules = {
        {OnDemandRule::Action::disconnect, OnDemandRule::InterfaceType::wifi, {"Home", "家"}},
        {OnDemandRule::Action::connect, OnDemandRule::InterfaceType::ethernet, {}},
        {OnDemandRule::Action::ignore, OnDemandRule::InterfaceType::any, {}},
    };
    fields.isOnDemandEnabled = true;
    return fields;
}

TEST(RecordTests, ConfigurationStateRoundTrips) {
    // The half second is exact in a double, so the comparison is exact too, and a decoder that cut
    // the date to whole seconds would fail.
    const ConfigurationState state{"5F1C1D0E-6E52-4B0C-9C6B-2B4C5C1F0A11", sampleFields(),
                                   TunnelStatus::connected, 788918400.5};
    EXPECT_EQ(configurationStateFromJson(configurationStateToJson(state)), state);
    // With no connected date, the result must come back empty rather than as 0, which would be a
    // real time.
    ConfigurationState bare{"5F1C1D0E-6E52-4B0C-9C6B-2B4C5C1F0A11", {}, TunnelStatus::disconnected, {}};
    EXPECT_EQ(configurationStateFromJson(configurationStateToJson(bare)), bare);
}

TEST(RecordTests, RefusesUnknownValuesAndWrongTypes) {
    // Each copy starts from a valid value and differs in one place, so the exception can only come
    // from that change: an unknown action, a number for a bool, a text for an object.
    auto fields = configurationFieldsToJson(sampleFields());
    auto badAction = fields;
    badAction["onDemandRules"][0]["action"] = "evaluate";
    auto badFlag = fields;
    badFlag["isEnabled"] = 1;
    auto badConfiguration = fields;
    badConfiguration["protocol"]["providerConfiguration"] = "text";
    for (const auto& value : {badAction, badFlag, badConfiguration})
        EXPECT_THROW(configurationFieldsFromJson(value), JsonError);
    EXPECT_THROW(decodeStatusEvent(R"({"status":6})"), JsonError);
    // A tunnel reports only 2 to 5, so 1 is refused here.
    EXPECT_THROW(tunnelprocess::decodeStatus(R"({"status":1})"), JsonError);
    EXPECT_THROW(startOptionsFromJson(clientcore::json::Json{{"secrets", 1}}), JsonError);
}

TEST(RecordTests, StartRequestCarriesTheOptionsUnchanged) {
    // The option's value is itself JSON text with quotes and backslashes. It must be escaped as a
    // plain string and come back character for character, not be parsed as a nested object.
    const tunnelprocess::StartRequest request{"5F1C1D0E-6E52-4B0C-9C6B-2B4C5C1F0A11",
                                              sampleFields(),
                                              {{"secrets", R"({"secrets":["A","p\"\\/密"]})"}},
                                              false};
    EXPECT_EQ(tunnelprocess::decodeStartRequest(tunnelprocess::encodeStartRequest(request)), request);
}

}  // namespace
}  // namespace tavorin::wire
