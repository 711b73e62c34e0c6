/*
 * Feeds fixed text to the parsers of the engine's version line, control API replies and log lines,
 * and compares the values that come out. The version and time parsers answer unreadable text with
 * an empty optional, while the JSON readers throw JsonError on a reply of the wrong shape.
 * ConnectionRecords, SecretRedaction and LineSplitter keep state between calls, so in their tests
 * later steps build on earlier ones and the order of calls matters. Times are handed in as plain
 * numbers, so no clock or running engine is needed.
 */
#include <gtest/gtest.h>

#include "ConnectionRecords.h"
#include "ControlApiReplies.h"
#include "EngineVersion.h"
#include "SecretRedaction.h"
#include "clientcore/support/Json.h"

namespace tavorin::tunnel {
namespace {

using clientcore::json::JsonError;

// The version has to stand on the very first line; a blank line before it is not skipped. A
// missing patch number counts as 0, so "1.15" gives 1.15.0. A suffix that starts with "-" or "+"
// is dropped, but a letter directly against the number is refused: "1.14x" gives nothing rather
// than 1.14.
TEST(EngineVersion, ReadsTheFirstLineAndComparesAgainstTheMinimum) {
    struct Case {
        std::string_view output;
        std::optional<EngineVersion> expected;
    };
    const Case cases[] = {
        {"sing-box version 1.14.0\n\nEnvironment: go1.24 linux/amd64\n", EngineVersion{1, 14, 0}},
        {"sing-box version 1.14.2-beta.3\n", EngineVersion{1, 14, 2}},
        {"sing-box version 1.15\n", EngineVersion{1, 15, 0}},
        {"sing-box version 1.9.7", EngineVersion{1, 9, 7}},
        {"sing-box version 2.0.0+abc\r\n", EngineVersion{2, 0, 0}},
        {"sing-box version v1.14.0\n", std::nullopt},
        {"sing-box version 1.-4.0\n", std::nullopt},
        {"sing-box version 1.14x\n", std::nullopt},
        {"other version 1.14.0\n", std::nullopt},
        {"\nsing-box version 1.14.0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseEngineVersion(c.output), c.expected) << c.output;
    // The minor number outweighs the patch: 1.13.9 stays below the minimum although its 9 is
    // larger than the 0 of 1.14.0.
    EXPECT_LT((EngineVersion{1, 13, 9}), minimumEngineVersion);
    EXPECT_GE((EngineVersion{1, 14, 0}), minimumEngineVersion);
    EXPECT_GE((EngineVersion{2, 0, 0}), minimumEngineVersion);
}

// The offset is taken off the local time, so 08:00 at +08:00 and 19:00 at -05:00 the evening
// before are both second 0. A time without an offset is refused, because it names no definite
// instant.
TEST(ControlApiReplies, TimesAreSecondsSince2001InUtc) {
    EXPECT_EQ(secondsSinceReferenceDate("2001-01-01T00:00:00Z"), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate("2001-01-01T08:00:00+08:00"), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate("2000-12-31T19:00:00-05:00"), 0.0);
    // A double of this size moves in steps of about 1.2e-7, so nine decimals cannot be held
    // exactly and the comparison allows 1e-6.
    EXPECT_NEAR(*secondsSinceReferenceDate("2026-12-19T08:30:00.123456789Z"), 819361800.123456789, 1e-6);
    // Leap days count: 23 years of 365 days, 5 leap days, then 31 + 28 days make 8459 days, times
    // 86400 is 730857600.
    EXPECT_EQ(secondsSinceReferenceDate("2024-02-29T00:00:00Z"), 730857600.0);
    for (std::string_view bad :
         {"2026-12-19", "2026-12-19T08:30:00", "2026-13-01T00:00:00Z", "2026-12-19T08:30:00.Z",
          "2026-12-19T08:30:00Zjunk", "2026-12-19T08:30:00+0800", "26-12-19T08:30:00Z"})
        EXPECT_FALSE(secondsSinceReferenceDate(bad)) << bad;
}

// The first entry of "chains" is the one kept, and an empty list gives an empty name. Rule and
// payload are joined by a space only when there is a payload: "final" stays as it is, "rule_set"
// becomes "rule_set geoip-cn".
TEST(ControlApiReplies, ConnectionsTakeTheInnermostChainAndTheHostElseTheAddress) {
    const ConnectionsReply reply = readConnections(R"({"downloadTotal":2048,"uploadTotal":1024,"memory":1,
        "connections":[
          {"id":"a","metadata":{"network":"tcp","host":"example.com","destinationIP":"93.184.216.34","destinationPort":"443"},
           "upload":10,"download":20,"start":"2001-01-01T00:00:10Z","chains":["node-x","proxy"],"rule":"final","rulePayload":""},
          {"id":"b","metadata":{"network":"udp","host":"","destinationIP":"1.1.1.1"},
           "upload":0,"download":0,"start":"2001-01-01T00:00:11.5Z","chains":[],"rule":"rule_set","rulePayload":"geoip-cn"}]})");
    EXPECT_EQ(reply.uploadTotal, 1024);
    EXPECT_EQ(reply.downloadTotal, 2048);
    ASSERT_EQ(reply.connections.size(), 2u);
    // Upload stands before download in this aggregate. Both are numbers, so the compiler would not
    // notice them swapped; the different values 10 and 20 do.
    EXPECT_EQ(reply.connections[0],
              (EngineConnection{"a", "example.com", "tcp", "node-x", "final", 10, 20, 10.0}));
    EXPECT_EQ(reply.connections[1],
              (EngineConnection{"b", "1.1.1.1", "udp", "", "rule_set geoip-cn", 0, 0, 11.5}));
    // A null list means no connections, whereas an object in its place is an error, as the cases
    // below show.
    EXPECT_TRUE(
        readConnections(R"({"downloadTotal":0,"uploadTotal":0,"connections":null})").connections.empty());
    for (std::string_view bad : {R"({"connections":[{"id":"a","start":"yesterday"}]})",
                                 R"({"connections":[{"start":"2001-01-01T00:00:00Z"}]})",
                                 R"({"connections":{}})", R"({"uploadTotal":1.5})", "[]", "{"})
        EXPECT_THROW(readConnections(bad), JsonError) << bad;
}

// Only the last history entry counts, and its delay of 0 is passed on unchanged instead of falling
// back to the earlier 80. A null or absent history gives no test at all.
TEST(ControlApiReplies, ProxiesKeepMembersSelectionAndTheLastTest) {
    const auto proxies = readProxies(R"({"proxies":{
        "proxy":{"type":"Selector","now":"node-b","all":["node-a","node-b"],"history":[]},
        "node-a":{"type":"Shadowsocks","history":[{"time":"2001-01-01T00:00:01Z","delay":80},{"time":"2001-01-01T00:00:05Z","delay":0}]},
        "node-b":{"type":"Trojan","history":null},
        "direct":{"type":"Direct"}}})");
    ASSERT_EQ(proxies.size(), 4u);
    EXPECT_EQ(proxies.at("proxy"), (EngineProxy{"Selector", "node-b", {"node-a", "node-b"}, std::nullopt}));
    EXPECT_TRUE(proxies.at("proxy").isGroup());
    EXPECT_EQ(proxies.at("node-a").lastTest, (DelayTest{5.0, 0}));
    EXPECT_FALSE(proxies.at("node-b").lastTest);
    EXPECT_FALSE(proxies.at("direct").isGroup());
    // The type is required even for an entry that has a member list, and one member that is not a
    // string spoils the whole reply.
    EXPECT_THROW(readProxies(R"({"proxies":{"x":{"all":[]}}})"), JsonError);
    EXPECT_THROW(readProxies(R"({"proxies":{"x":{"type":"Selector","all":[1]}}})"), JsonError);
    EXPECT_THROW(readProxies(R"({})"), JsonError);
}

// A delay of 0 is kept in a group's result, so callers still see that the node was listed. A
// traffic sample needs both directions; a missing one is not read as 0.
TEST(ControlApiReplies, DelaysAndTraffic) {
    EXPECT_EQ(readGroupDelay(R"({"node-a":120,"node-b":0})"),
              (std::map<std::string, std::int64_t>{{"node-a", 120}, {"node-b", 0}}));
    EXPECT_THROW(readGroupDelay(R"({"node-a":"fast"})"), JsonError);
    EXPECT_THROW(readGroupDelay("[]"), JsonError);
    EXPECT_EQ(readProxyDelay(R"({"delay":42})"), 42);
    EXPECT_THROW(readProxyDelay(R"({"message":"timeout"})"), JsonError);
    EXPECT_EQ(readTraffic(R"({"up":3,"down":4})"), (TrafficSample{3, 4}));
    EXPECT_THROW(readTraffic(R"({"up":3})"), JsonError);
}

// Sets just the two fields the records depend on here: the identifier to match by and the start
// time to sort by.
EngineConnection open(std::string id, double startedAt) {
    EngineConnection connection;
    connection.id = std::move(id);
    connection.startedAt = startedAt;
    return connection;
}

// Records are ordered by start time, newest first, so "b" (started at 2) precedes "a" (started at
// 1) whatever order the update listed them in. The second argument of update becomes the closing
// time of whatever that update no longer lists.
TEST(ConnectionRecords, AConnectionThatLeavesTheListIsKeptAsClosedAtThatTime) {
    ConnectionRecords records;
    EngineConnection a = open("a", 1);
    records.update({a, open("b", 2)}, 10);
    a.download = 500;
    records.update({a}, 20);
    ASSERT_EQ(records.records().size(), 2u);
    EXPECT_EQ(records.records()[0].connection.id, "b");
    EXPECT_EQ(records.records()[0].closedAt, 20.0);
    EXPECT_EQ(records.records()[1].connection.download, 500);
    EXPECT_FALSE(records.records()[1].closedAt);
    records.update({}, 30);
    EXPECT_EQ(records.records()[0].closedAt, 20.0);  // the first time it was missed stays
    EXPECT_EQ(records.records()[1].closedAt, 30.0);
    records.update({a}, 40);  // an identifier seen again after it closed stays closed, once
    EXPECT_EQ(records.records().size(), 2u);

    ConnectionRecords listedTwice;
    listedTwice.update({open("c", 1), open("c", 1)}, 10);
    EXPECT_EQ(listedTwice.records().size(), 1u);
}

// The second update has 251 open connections, which leaves 300 - 251 = 49 places for closed ones.
// Those go to old-199 down to old-151, while old-0 keeps its place because it is still open,
// although it started before all of them.
TEST(ConnectionRecords, AtMost300AndClosedOnesGiveWayFirst) {
    ConnectionRecords records;
    std::vector<EngineConnection> first;
    for (int i = 0; i < 200; ++i) first.push_back(open("old-" + std::to_string(i), i));
    records.update(first, 1000);
    std::vector<EngineConnection> second;
    for (int i = 0; i < 250; ++i) second.push_back(open("new-" + std::to_string(i), 500 + i));
    second.push_back(first[0]);  // the oldest of all, still open
    records.update(second, 2000);
    const auto& kept = records.records();
    ASSERT_EQ(kept.size(), ConnectionRecords::capacity);
    EXPECT_EQ(kept.front().connection.id, "new-249");
    EXPECT_EQ(kept.back().connection.id, "old-0");
    EXPECT_FALSE(kept.back().closedAt);
    const auto closed = std::count_if(kept.begin(), kept.end(),
                                      [](const ConnectionRecord& r) { return r.closedAt.has_value(); });
    EXPECT_EQ(closed, 49);  // the newest closed ones
    EXPECT_EQ(kept[250].connection.id, "old-199");

    // With more open connections than places, the oldest open ones go too: of flood-0 to flood-399
    // the last 300 remain, so flood-100 is at the end.
    std::vector<EngineConnection> flood;
    for (int i = 0; i < 400; ++i) flood.push_back(open("flood-" + std::to_string(i), 5000 + i));
    records.update(flood, 3000);
    EXPECT_EQ(records.records().size(), ConnectionRecords::capacity);
    EXPECT_EQ(records.records().back().connection.id, "flood-100");
}

// Were "pa" replaced before the longer secret that starts with it, the rest of that secret would
// stay readable. The empty secret must be ignored, since it would match at every position.
TEST(SecretRedaction, BlanksRawAndJsonEscapedFormsLongestFirst) {
    SecretRedaction redaction;
    redaction.add("pa\"ss/w\\rd");
    redaction.add("pa");
    redaction.add("");
    redaction.add("密码");
    EXPECT_EQ(redaction.apply("raw pa\"ss/w\\rd end"), "raw [secret] end");
    EXPECT_EQ(redaction.apply(R"(json "pa\"ss/w\\rd" end)"), R"(json "[secret]" end)");
    EXPECT_EQ(redaction.apply("short pa and 密码 twice 密码"), "short [secret] and [secret] twice [secret]");
    EXPECT_EQ(redaction.apply("nothing here"), "nothing here");
}

// The secret is chosen so that the encodings differ: "<", ">" and "&" are what HTML-minded JSON
// writers escape, the space is %20 or "+", the emoji needs a surrogate pair, and its 16 bytes give
// base64 with both padding and a "+".
TEST(SecretRedaction, BlanksTheEscapedPercentEncodedAndBase64Forms) {
    SecretRedaction redaction;
    redaction.add("p<w>&密 码😀");
    const std::pair<const char*, const char*> lines[] = {
        {"unicode escapes", R"(pw "p\u003cw\u003e\u0026\u5bc6 \u7801\ud83d\ude00")"},
        {"upper-case escapes", R"(pw "p\u003Cw\u003E\u0026\u5BC6 \u7801\uD83D\uDE00")"},
        {"html escapes only", "pw \"p\\u003cw\\u003e\\u0026密 码😀\""},
        {"percent-encoded", "pw \"p%3Cw%3E%26%E5%AF%86%20%E7%A0%81%F0%9F%98%80\""},
        {"lower-case percent", "pw \"p%3cw%3e%26%e5%af%86%20%e7%a0%81%f0%9f%98%80\""},
        {"form-encoded", "pw \"p%3Cw%3E%26%E5%AF%86+%E7%A0%81%F0%9F%98%80\""},
        {"base64", "pw \"cDx3Piblr4Yg56CB8J+YgA==\""},
        {"base64 without padding", "pw \"cDx3Piblr4Yg56CB8J+YgA\""},
        {"url-safe base64", "pw \"cDx3Piblr4Yg56CB8J-YgA\""},
    };
    for (const auto& [name, line] : lines) EXPECT_EQ(redaction.apply(line), "pw \"[secret]\"") << name;
}

// Text without a newline is held until a later read completes it, and a carriage return before the
// newline is removed.
TEST(SecretRedaction, LinesAreSplitAcrossReadsAndOverlongLinesLeftOutWhole) {
    LineSplitter lines;
    EXPECT_TRUE(lines.feed("par").empty());
    EXPECT_EQ(lines.feed("tial\r\nnext\nla"), (std::vector<std::string>{"partial", "next"}));
    EXPECT_EQ(lines.rest(), "la");
    const std::string longLine(LineSplitter::maxLine + 10, 'x');
    // The limit is already passed in the first piece, so the remaining 9 characters must be
    // swallowed up to the newline, not returned as a line of their own. One marker stands for the
    // whole line, and the next line is read normally.
    EXPECT_TRUE(lines.feed(longLine.substr(0, LineSplitter::maxLine + 1)).empty());
    EXPECT_EQ(lines.feed(longLine.substr(LineSplitter::maxLine + 1) + "\nafter\n"),
              (std::vector<std::string>{std::string(LineSplitter::omitted), "after"}));
    EXPECT_TRUE(lines.feed(longLine).empty());
    EXPECT_EQ(lines.rest(), LineSplitter::omitted);
}

}  // namespace
}  // namespace tavorin::tunnel
