/*
 * Checks the JSON exchanged with the tunnel by decoding literal text into records and comparing
 * the bytes that encode writes. A refused text comes back from decode as std::nullopt, so the
 * refusal tests are tables of bad texts run through a single expectation. Report cases start from
 * statsDatum and are compared whole with expectedReport or a changed copy of it, so those two
 * helpers must change together. Several tests also decode what encode wrote, which ties the two
 * directions to each other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "Records/EnterpriseAuthSubmission.h"
#include "Records/EnterpriseStatus.h"
#include "Records/TunnelGroupCommand.h"
#include "Records/TunnelStatsReport.h"

namespace tavorin {
namespace {

using clientcore::Timestamp;

// One report the way the tunnel writes it; cases below change one part of it.
std::string statsDatum(std::string_view connection = R"({"id":"c1","host":"例子.cn","network":"tcp",)"
                                                     R"("outbound":"node-0f8fad5b","rule":"final",)"
                                                     R"("uplink":10,"downlink":20,"createdAt":1.5})",
                       std::string_view item = R"({"tag":"node-a","delay":120,"testedAt":100})",
                       std::string_view tail = "") {
    // The parts are spliced in raw, without escaping or checks, so a caller can also build broken
    // JSON. tail lands after the groups array and before the last brace, so a tail that adds a key
    // has to begin with its own comma: `,"available":false` makes a second "available" key.
    return std::string(R"({"available":true,"uplinkRate":1,"downlinkRate":2,"uplinkTotal":3,)"
                       R"("downlinkTotal":4,"connections":[)") +
           std::string(connection) +
           R"(],"groups":[{"tag":"proxy","type":"selector","selected":"node-a","items":[)" +
           std::string(item) + "]}]" + std::string(tail) + "}";
}

// The decoded form of statsDatum() with its default arguments. closedAt is nullopt because the
// default connection has no such key, and the date written as the integer 100 is expected as
// Timestamp{100}.
TunnelStatsReport expectedReport() {
    return {
        .available = true,
        .uplinkRate = 1,
        .downlinkRate = 2,
        .uplinkTotal = 3,
        .downlinkTotal = 4,
        .connections = {{.id = "c1",
                         .host = "例子.cn",
                         .network = "tcp",
                         .outbound = "node-0f8fad5b",
                         .rule = "final",
                         .uplink = 10,
                         .downlink = 20,
                         .createdAt = Timestamp{1.5},
                         .closedAt = std::nullopt}},
        .groups = {{.tag = "proxy",
                    .type = "selector",
                    .selected = "node-a",
                    .items = {{.tag = "node-a", .delay = 120, .testedAt = Timestamp{100}}}}},
    };
}

TEST(TunnelStatsReport, DecodesTheTunnelsReplyAndItsEdges) {
    // An assertion that ends the test, because the cases below differ from this base only in a few
    // parts and would say nothing new if the base itself failed.
    ASSERT_EQ(TunnelStatsReport::decode(statsDatum()), expectedReport());

    // A delay of -1 is kept as the number it is; only the missing date becomes nullopt.
    TunnelStatsReport withoutTest = expectedReport();
    withoutTest.groups[0].items[0] = {.tag = "node-a", .delay = -1, .testedAt = std::nullopt};
    EXPECT_EQ(TunnelStatsReport::decode(statsDatum(
                  R"({"id":"c1","host":"例子.cn","network":"tcp","outbound":"node-0f8fad5b","rule":"final",)"
                  R"("uplink":10,"downlink":20,"createdAt":1.5,"closedAt":null})",
                  R"({"tag":"node-a","delay":-1})", R"(,"future":{"x":[1]})")),
              withoutTest)
        << "closedAt null and testedAt missing are absent; an unknown key is ignored";

    TunnelStatsReport closed = expectedReport();
    closed.connections[0].closedAt = Timestamp{2};
    EXPECT_EQ(TunnelStatsReport::decode(statsDatum(
                  R"({"closedAt":2,"createdAt":1.5,"downlink":20,"uplink":10,"rule":"final",)"
                  R"("outbound":"node-0f8fad5b","network":"tcp","host":"\u4f8b\u5b50.cn","id":"c1"})")),
              closed)
        << "any key order and escape form";
}

TEST(TunnelStatsReport, RefusesTheWholeReplyOnOneBadPart) {
    // statsDatum takes the connection first, so a row that spoils only the item still has to pass
    // a valid connection. Otherwise a refusal would not show which part caused it.
    const std::string goodConnection =
        R"({"id":"c1","host":"h","network":"tcp","outbound":"direct","rule":"r",)"
        R"("uplink":10,"downlink":20,"createdAt":1.5})";
    // No testedAt here: the key is optional, so this item is valid and a row that uses it fails
    // for its connection or its tail.
    const std::string goodItem = R"({"tag":"node-a","delay":120})";
    // datum owns its text because many rows hold the temporary string returned by statsDatum. why
    // may be a view, since it points at literals that live as long as the program.
    const struct {
        std::string datum;
        std::string_view why;
    } rows[] = {
        {R"({"available":true,"uplinkRate":1,"downlinkRate":2,"uplinkTotal":3,"downlinkTotal":4,"connections":[]})",
         "no groups"},
        {R"({"available":true,"uplinkRate":1,"downlinkRate":2,"uplinkTotal":3,"downlinkTotal":4,"connections":[],"groups":null})",
         "null groups"},
        {statsDatum(goodConnection, R"({"tag":"node-a","delay":2147483648})"), "delay beyond 32 bits"},
        {statsDatum(goodConnection, R"({"tag":"node-a","delay":1.0})"), "float delay"},
        {statsDatum(goodConnection, R"({"tag":"node-a"})"), "no delay"},
        {statsDatum(goodConnection, R"({"tag":"node-a","delay":1,"testedAt":"yesterday"})"), "text date"},
        {statsDatum(
             R"({"id":"c1","host":"h","network":"tcp","outbound":"direct","rule":"r","uplink":10,"downlink":20})",
             goodItem),
         "no createdAt"},
        {statsDatum(
             R"({"id":1,"host":"h","network":"tcp","outbound":"direct","rule":"r","uplink":10,"downlink":20,"createdAt":1})",
             goodItem),
         "numeric id"},
        {statsDatum(
             R"({"id":"c","host":"h","network":"tcp","outbound":"direct","rule":"r","uplink":9223372036854775808,"downlink":20,"createdAt":1})",
             goodItem),
         "total beyond 64 bits"},
        {statsDatum(goodConnection, goodItem, R"(,"available":false)"), "duplicate key"},
        {R"({"available":1,"uplinkRate":1,"downlinkRate":2,"uplinkTotal":3,"downlinkTotal":4,"connections":[],"groups":[]})",
         "number for a Boolean"},
        {R"({"available":true,"uplinkRate":1e3,"downlinkRate":2,"uplinkTotal":3,"downlinkTotal":4,"connections":[],"groups":[]})",
         "exponent for an integer"},
        {R"({"available":true,"uplinkRate":1,"downlinkRate":2,"uplinkTotal":3,"downlinkTotal":4,"connections":{},"groups":[]})",
         "object for an array"},
        {R"({"available":true,"uplinkRate":1,"downlinkRate":2,"uplinkTotal":3,"downlinkTotal":4,"connections":[],"groups":[7]})",
         "number for a group"},
        {statsDatum() + "\n{}", "trailing datum"},
    };
    // The limits are met from just outside: 2147483648 is 2^31, one above the largest signed
    // 32-bit value, and 9223372036854775808 is 2^63, one above the largest signed 64-bit value.
    // 1.0 and 1e3 are whole numbers by value but are refused for the way they are written. The
    // last row is a complete valid report followed by a second document.
    for (const auto& row : rows) EXPECT_EQ(TunnelStatsReport::decode(row.datum), std::nullopt) << row.why;
}

TEST(TunnelStatsReport, WritesCompactlyInFieldOrder) {
    // The figures that are not set show the defaults of a new report: false, zeros and no groups
    // in the expected text.
    TunnelStatsReport report;
    report.connections.push_back({.id = "1",
                                  .host = "a/b",
                                  .network = "udp",
                                  .outbound = "proxy",
                                  .rule = "中",
                                  .uplink = -1,
                                  .downlink = 0,
                                  .createdAt = Timestamp{0.5},
                                  .closedAt = Timestamp{3}});
    // The bytes are compared exactly, so key order, spacing and escapes all count. A slash is
    // written as \/, Chinese text stays as plain UTF-8, and a whole date gets a fraction:
    // Timestamp{3} becomes 3.0 while 0.5 stays 0.5.
    EXPECT_EQ(
        report.encode(),
        R"({"available":false,"uplinkRate":0,"downlinkRate":0,"uplinkTotal":0,"downlinkTotal":0,)"
        R"("connections":[{"id":"1","host":"a\/b","network":"udp","outbound":"proxy","rule":"中","uplink":-1,)"
        R"("downlink":0,"createdAt":0.5,"closedAt":3.0}],"groups":[]})");
    // The report used here has no closedAt, so an absent date must still be absent after being
    // written and read again.
    EXPECT_EQ(TunnelStatsReport::decode(expectedReport().encode()), expectedReport());
}

TEST(EnterpriseStatus, CanVerifyOnlyWhenConnectedWithAnAddress) {
    // A missing, a null and an empty address list all decode without error and all answer false.
    // The last row has an address but the wrong phase, so neither condition is enough alone.
    const struct {
        std::string_view datum;
        bool canVerify;
    } rows[] = {
        {R"({"phase":"connected"})", false},
        {R"({"phase":"connected","assignedIPs":null})", false},
        {R"({"phase":"connected","assignedIPs":[]})", false},
        {R"({"phase":"connected","assignedIPs":["10.0.0.2"],"dns":["10.0.0.1"]})", true},
        {R"({"phase":"auth","assignedIPs":["10.0.0.2"]})", false},
    };
    for (const auto& row : rows) {
        const std::optional<EnterpriseStatus> status = EnterpriseStatus::decode(row.datum);
        // Has to stop the test before status is dereferenced, as a row that failed to decode
        // leaves the optional empty.
        ASSERT_TRUE(status) << row.datum;
        EXPECT_EQ(status->canVerify(), row.canVerify) << row.datum;
    }
}

TEST(EnterpriseStatus, ReadsTheChallengeStrictly) {
    // The "user" field has no choices key and the "pass" field has a null one; both must read as a
    // field without choices.
    const std::string_view datum =
        R"({"phase":"auth","challenge":{"id":"q1","fields":[)"
        R"({"key":"user","label":"用户名","kind":"text"},)"
        R"({"key":"pass","label":"Password","kind":"password","choices":null},)"
        R"({"key":"otp","label":"Token","kind":"token"},)"
        R"({"key":"realm","label":"Realm","kind":"select","choices":[{"value":"a/b","label":"A"}]}]}})";
    using Kind = EnterpriseChallenge::Field::Kind;
    // Leaves choices at its default, which is what the first three fields need. The select field
    // gets its choices separately below.
    const auto field = [](std::string key, std::string label, Kind kind) {
        EnterpriseChallenge::Field made;
        made.key = std::move(key);
        made.label = std::move(label);
        made.kind = kind;
        return made;
    };
    // Parts that the text does not mention stay at their defaults here, so the comparison also
    // proves that decode invents nothing for them.
    EnterpriseStatus expected;
    expected.phase = EnterpriseStatus::Phase::auth;
    expected.challenge = EnterpriseChallenge{
        .id = "q1",
        .fields = {field("user", "用户名", Kind::text), field("pass", "Password", Kind::password),
                   field("otp", "Token", Kind::token), field("realm", "Realm", Kind::select)}};
    expected.challenge->fields[3].choices =
        std::vector<EnterpriseChallenge::Choice>{{.value = "a/b", .label = "A"}};
    ASSERT_EQ(EnterpriseStatus::decode(datum), expected);
    EXPECT_EQ(EnterpriseStatus::decode(expected.encode()), expected);
    // These four phases do not occur in the texts above, so the round trip is what ties their
    // written names to the enumerators. The empty dns list has to survive the trip as well.
    for (const EnterpriseStatus::Phase phase :
         {EnterpriseStatus::Phase::unavailable, EnterpriseStatus::Phase::connecting,
          EnterpriseStatus::Phase::error, EnterpriseStatus::Phase::browser}) {
        EnterpriseStatus status;
        status.phase = phase;
        status.dns = std::vector<std::string>{};
        EXPECT_EQ(EnterpriseStatus::decode(status.encode()), status) << toText(phase);
    }

    // Strictness reaches down to the smallest part: an unknown kind, a choice without a label or
    // one number among the addresses refuses the whole status, not just that element. `{}` fails
    // because the phase is required.
    for (
        const std::string_view bad : {
            R"({"phase":"waiting"})",
            R"({})",
            R"({"phase":"auth","challenge":{"id":"q","fields":[{"key":"k","label":"l","kind":"pin"}]}})",
            R"({"phase":"auth","challenge":{"id":"q"}})",
            R"({"phase":"auth","challenge":{"id":"q","fields":[{"key":"k","kind":"text"}]}})",
            R"({"phase":"auth","challenge":{"id":"q","fields":[{"key":"k","label":"l","kind":"select","choices":[{"value":"v"}]}]}})",
            R"({"phase":"connected","assignedIPs":["10.0.0.2",7]})",
            R"({"phase":"connected","dns":"10.0.0.1"})",
            R"({"phase":"auth","challenge":"q"})",
        })
        EXPECT_EQ(EnterpriseStatus::decode(bad), std::nullopt) << bad;
}

TEST(EnterpriseAuthSubmission, WritesAllThreeKeysAndReadsTheAnswers) {
    EnterpriseAuthSubmission submission;
    submission.challengeID = "q/1";
    submission.values = {{"pass", "p\"w\\/中"}, {"otp", "123"}};
    // "otp" comes before "pass" although it was added second: the values are a map and are written
    // in key order, which keeps the bytes the same for any order of entry.
    EXPECT_EQ(
        submission.encode(),
        R"({"command":"enterprise-auth-v1","challengeID":"q\/1","values":{"otp":"123","pass":"p\"w\\\/中"}})");
    EXPECT_EQ(EnterpriseAuthSubmission::decode(submission.encode()), submission);
    EnterpriseAuthSubmission empty;
    empty.challengeID = "q";
    // The command is written without the caller having set it, and an empty set of answers is
    // written as {} rather than left out.
    EXPECT_EQ(empty.encode(), R"({"command":"enterprise-auth-v1","challengeID":"q","values":{}})");

    const std::optional<EnterpriseAuthSubmission> other = EnterpriseAuthSubmission::decode(
        R"({"values":{"a":"b"},"challengeID":"q","command":"something-else"})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->command, "enterprise-auth-v1") << "the reader sets the command whatever the datum holds";
    EXPECT_EQ(other->values, (std::map<std::string, std::string>{{"a", "b"}}));
    // Both keys are required and neither gets a default. The values must be an object holding only
    // strings, so the number in {"a":1} refuses the submission.
    for (const std::string_view bad :
         {R"({"challengeID":"q"})", R"({"values":{}})", R"({"challengeID":"q","values":[]})",
          R"({"challengeID":"q","values":{"a":1}})", R"({"challengeID":null,"values":{}})"})
        EXPECT_EQ(EnterpriseAuthSubmission::decode(bad), std::nullopt) << bad;
}

TEST(TunnelGroupCommand, HasTheExactRequestBytes) {
    // This command has no outbound, and the key is then left out instead of being written as null.
    const std::string urlTest = TunnelGroupCommand::urlTest().encode();
    EXPECT_EQ(urlTest, R"({"command":"url-test-v1"})");
    EXPECT_EQ(urlTest.size(), 25u);
    const TunnelGroupCommand select =
        TunnelGroupCommand::selectOutbound("node-0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(select.encode(),
              R"({"command":"select-outbound-v1","outbound":"node-0f8fad5b-d9cb-469f-a165-70867728950e"})");
    EXPECT_EQ(TunnelGroupCommand::decode(select.encode()), select);
    // A null outbound reads the same as a missing one, so the result equals the command that
    // urlTest() makes.
    EXPECT_EQ(TunnelGroupCommand::decode(R"({"outbound":null,"command":"url-test-v1"})"),
              TunnelGroupCommand::urlTest());
    EXPECT_EQ(TunnelGroupCommand::decode(R"({"outbound":"x"})"), std::nullopt);
    // An outbound of the wrong type is refused even beside a command that is valid without one.
    EXPECT_EQ(TunnelGroupCommand::decode(R"({"command":"url-test-v1","outbound":1})"), std::nullopt);
}

}  // namespace
}  // namespace tavorin
