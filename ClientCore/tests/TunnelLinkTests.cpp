/*
 * These tests pin down the JSON forms that link messages use, and two small state holders that
 * judge connection checks. The first three cover the compact writer, the strict integer and date
 * readers, and the identifier map stored as a flat array. The report test then decodes raw text to
 * an optional value and sends encoded reports back through the decoder. The verification tests
 * feed such reports to a state object that hands out a generation number with each start and takes
 * a result only for the generation it awaits. The last test covers the delays granted between
 * repeated checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/ConnectionVerification.h"
#include "clientcore/ConnectivityReport.h"
#include "clientcore/TunnelJson.h"
#include "clientcore/UuidMap.h"
#include "clientcore/VerificationRetry.h"

using namespace clientcore;
using namespace std::chrono_literals;
using Stage = ConnectivityReport::Stage;

namespace {

TEST(LinkJsonWriter, IsCompactInFieldOrderWithTheSolidusEscapedAndNonAsciiRaw) {
    json::OrderedJson value = json::OrderedJson::object();
    value["z"] = "a/b \"q\" \\ 中文 \x01";
    value["a"] = json::OrderedJson::array({1, -2, true});
    value["m"] = json::dateJson(Timestamp{2.5});
    EXPECT_EQ(json::writeLinkJson(value),
              "{\"z\":\"a\\/b \\\"q\\\" \\\\ 中文 \\u0001\",\"a\":[1,-2,true],\"m\":2.5}");
    EXPECT_EQ(json::writeLinkJson(json::dateJson(Timestamp{100})), "100.0")
        << "a date stays a number with fraction";
    // 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the text is malformed and
    // must raise an error instead of being written.
    EXPECT_THROW(json::writeLinkJson(json::OrderedJson("\xC3")), json::JsonError);
    // JSON has no notation for infinity, so the date is refused when the value is built, before
    // any writing.
    EXPECT_THROW(json::dateJson(Timestamp{std::numeric_limits<double>::infinity()}), json::JsonError);
}

TEST(LinkJsonReader, HoldsIntegersToTheirWidth) {
    EXPECT_EQ(json::asInt32(json::parse("2147483647"), "v"), 2147483647);
    EXPECT_EQ(json::asInt32(json::parse("-2147483648"), "v"), -2147483648);
    // The first two lie one past each end of the range. 1.0 and 1e2 are whole in value but are
    // refused for their notation, and a string or a boolean is not converted.
    for (const char* text : {"2147483648", "-2147483649", "1.0", "1e2", "\"1\"", "true"})
        EXPECT_THROW(json::asInt32(json::parse(text), "v"), json::JsonError) << text;
    // Dates are looser than integers: a number without a fraction and a negative one both pass,
    // but a quoted number does not.
    EXPECT_EQ(json::asDate(json::parse("1"), "d"), Timestamp{1});
    EXPECT_EQ(json::asDate(json::parse("-0.25"), "d"), Timestamp{-0.25});
    EXPECT_THROW(json::asDate(json::parse("\"1\""), "d"), json::JsonError);
}

TEST(UuidMapArray, ReadsFlatPairsWithTheLaterKeyWinning) {
    const std::string a = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const std::string b = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    // Bad JSON and a bad shape would both surface from this helper as exceptions, so the cases
    // below need only one kind of check.
    const auto read = [](std::string_view text) {
        return json::asUuidMap<std::string>(json::parse(text), "m",
                                            [](const json::Json& v) { return json::asString(v, "v"); });
    };
    // The third pair repeats the first key in lower case. Keys are compared as parsed identifiers,
    // so \"3\" replaces \"1\" and two entries remain, not three.
    const UuidMap<std::string> map = read("[\"" + a + "\",\"1\",\"" + b + "\",\"2\",\"" +
                                          std::string("0f8fad5b-d9cb-469f-a165-70867728950e") + "\",\"3\"]");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find(*Uuid::parse(a)), "3");
    EXPECT_EQ(map.entries().front().first, *Uuid::parse(a)) << "a replaced value keeps its place";
    EXPECT_TRUE(read("[]").empty());
    // In turn: a key without a value, a key that is no identifier, a key that is no string, an
    // object in place of the array, and a value that the element reader itself rejects.
    for (const std::string& bad : std::vector<std::string>{"[\"" + a + "\"]", "[\"not-a-uuid\",\"1\"]",
                                                           "[1,\"1\"]", "{}", "[\"" + a + "\",1]"})
        EXPECT_THROW(read(bad), json::JsonError) << bad;

    UuidMap<std::string> reordered;
    reordered.set(*Uuid::parse(b), "2");
    reordered.set(*Uuid::parse(a), "3");
    EXPECT_EQ(reordered, map) << "order carries no meaning";
    reordered.set(*Uuid::parse(a), "4");
    EXPECT_NE(reordered, map);
    // Output follows the place of each key in the map, so a comes first with its replaced value,
    // and identifiers are written in upper case although the last one read was in lower case.
    EXPECT_EQ(json::writeLinkJson(json::uuidMapJson(map, [](const std::string& v) { return v; })),
              "[\"" + a + "\",\"3\",\"" + b + "\",\"2\"]");
}

TEST(ConnectivityReport, DecodesAsTheTunnelWritesIt) {
    struct Row {
        std::string_view datum;
        std::optional<ConnectivityReport> expected;
    };
    // Accepted rows show that key order, white space, escapes and unknown keys do not matter, and
    // that a null dnsChecked reads like an absent one. Refused rows include a repeated key, a
    // stage in the wrong case, a fractional delay and a delay one above the 64-bit maximum.
    const Row rows[] = {
        {R"({"stage":"ok","delayMS":120})", ConnectivityReport(Stage::ok, 120)},
        {" {\"dnsChecked\" : true ,\n\"delayMS\":0,\"stage\":\"target\",\"extra\":[1]} ",
         ConnectivityReport(Stage::target, 0, true)},
        {R"({"stage":"\u0064ns","delayMS":-5,"dnsChecked":null})", ConnectivityReport(Stage::dns, -5)},
        {R"({"stage":"timeout","delayMS":9223372036854775807})",
         ConnectivityReport(Stage::timeout, INT64_MAX)},
        {R"({"stage":"bogus","delayMS":1})", std::nullopt},
        {R"({"stage":"OK","delayMS":1})", std::nullopt},
        {R"({"stage":"ok"})", std::nullopt},
        {R"({"stage":null,"delayMS":1})", std::nullopt},
        {R"({"stage":"ok","delayMS":1.5})", std::nullopt},
        {R"({"stage":"ok","delayMS":9223372036854775808})", std::nullopt},
        {R"({"stage":"ok","delayMS":1,"dnsChecked":"yes"})", std::nullopt},
        {R"({"stage":"ok","delayMS":1,"stage":"dns"})", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ConnectivityReport::decode(row.datum), row.expected) << row.datum;
    // Only the route report sets the flag, so the round trip covers it both set and unset.
    for (const Stage stage : {Stage::ok, Stage::dns, Stage::tcp, Stage::https, Stage::target, Stage::route,
                              Stage::unavailable, Stage::timeout}) {
        const ConnectivityReport report(stage, 42, stage == Stage::route);
        EXPECT_EQ(ConnectivityReport::decode(report.encode()), report) << toText(stage);
    }
    // A flag that is false is left out of the encoded text.
    EXPECT_EQ(ConnectivityReport(Stage::ok, 7).encode(), R"({"stage":"ok","delayMS":7})");
}

TEST(ConnectionVerification, StartAndResetMoveTheGenerationAndPhase) {
    ConnectionVerification verification;
    EXPECT_EQ(verification.phase, ConnectionVerification::Phase{ConnectionVerification::Unchecked{}});
    EXPECT_FALSE(verification.busy());
    EXPECT_EQ(verification.start(true), 1u) << "nothing verified to keep: a plain check";
    EXPECT_EQ(verification.phase, ConnectionVerification::Phase{ConnectionVerification::Checking{}});
    EXPECT_TRUE(verification.busy());
    EXPECT_TRUE(verification.complete(1, ConnectivityReport(Stage::ok, 80)));
    EXPECT_TRUE(verification.verified());
    EXPECT_EQ(verification.delayMS(), 80);

    EXPECT_EQ(verification.start(true), 2u);
    EXPECT_TRUE(verification.refreshing);
    EXPECT_TRUE(verification.verified()) << "a quiet re-check keeps the verified result";
    EXPECT_TRUE(verification.busy());
    // A plain start during a quiet re-check gives up the kept result and the refreshing mark, and
    // still takes the next number.
    EXPECT_EQ(verification.start(false), 3u);
    EXPECT_EQ(verification.phase, ConnectionVerification::Phase{ConnectionVerification::Checking{}});
    EXPECT_FALSE(verification.refreshing);
    verification.reset();
    EXPECT_EQ(verification.generation(), 4u);
    // Three starts and one reset equal four resets of a new object: both advance the generation by
    // one, and a reset leaves no trace of the earlier checks.
    EXPECT_EQ(verification, [] {
        ConnectionVerification expected;
        for (int i = 0; i < 4; ++i) expected.reset();
        return expected;
    }());
}

TEST(ConnectionVerification, CompleteTakesOnlyTheAwaitedResult) {
    using Phase = ConnectionVerification::Phase;
    {
        ConnectionVerification verification;
        const std::uint64_t old = verification.start(false);
        const std::uint64_t current = verification.start(false);
        const ConnectionVerification before = verification;
        EXPECT_FALSE(verification.complete(old, ConnectivityReport(Stage::ok, 5))) << "stale";
        EXPECT_EQ(verification, before);
        // A negative delay is stored as 0, and a stored 0 is then reported as no delay at all,
        // though the phase is still verified.
        EXPECT_TRUE(verification.complete(current, ConnectivityReport(Stage::ok, -5)));
        EXPECT_EQ(verification.phase, Phase{ConnectionVerification::Verified{0}});
        EXPECT_EQ(verification.delayMS(), std::nullopt);
        EXPECT_FALSE(verification.complete(current, ConnectivityReport(Stage::tcp, 0))) << "already taken";
        EXPECT_EQ(verification.phase, Phase{ConnectionVerification::Verified{0}});
    }
    {
        ConnectionVerification verification;
        // A new object is at generation 0, so the number matches here; the result is refused
        // because no check is running.
        EXPECT_FALSE(verification.complete(0, ConnectivityReport(Stage::ok, 5))) << "nobody waits";
        EXPECT_TRUE(verification.complete(verification.start(false), ConnectivityReport(Stage::route, 3)));
        EXPECT_EQ(verification.phase, Phase{ConnectionVerification::Failed{Stage::route}});
        EXPECT_FALSE(verification.verified());
    }
    {
        // A quiet re-check: unavailable keeps the old verdict, a failure replaces it.
        ConnectionVerification verification;
        verification.complete(verification.start(false), ConnectivityReport(Stage::ok, 30));
        // The call returns true although the verdict stays: the awaited result was consumed, which
        // also ends the refreshing state.
        EXPECT_TRUE(
            verification.complete(verification.start(true), ConnectivityReport(Stage::unavailable, 0)));
        EXPECT_EQ(verification.phase, Phase{ConnectionVerification::Verified{30}});
        EXPECT_FALSE(verification.refreshing);
        EXPECT_TRUE(verification.complete(verification.start(true), ConnectivityReport(Stage::https, 0)));
        EXPECT_EQ(verification.phase, Phase{ConnectionVerification::Failed{Stage::https}});
        EXPECT_TRUE(
            verification.complete(verification.start(false), ConnectivityReport(Stage::unavailable, 0)));
        EXPECT_EQ(verification.phase, Phase{ConnectionVerification::Failed{Stage::unavailable}})
            << "an ordinary check records unavailable as a failure";
    }
}

TEST(VerificationRetry, GivesTwoThenFiveSecondsForStagesARetryMends) {
    for (const Stage stage : {Stage::dns, Stage::tcp, Stage::https, Stage::unavailable, Stage::timeout}) {
        VerificationRetry retry;
        EXPECT_EQ(retry.next(stage), 2s) << toText(stage);
        EXPECT_EQ(retry.next(stage), 5s);
        EXPECT_EQ(retry.next(stage), std::nullopt);
        EXPECT_EQ(retry.attempts, 2);
        retry.reset();
        EXPECT_EQ(retry.next(stage), 2s);
    }
    for (const Stage stage : {Stage::ok, Stage::target, Stage::route}) {
        VerificationRetry retry;
        // One attempt is still left at this count, so the refusal can come only from the stage and
        // not from a used-up allowance.
        retry.attempts = 1;
        EXPECT_EQ(retry.next(stage), std::nullopt) << toText(stage);
        EXPECT_EQ(retry.attempts, 1) << "no attempt is taken";
    }
}

}  // namespace
