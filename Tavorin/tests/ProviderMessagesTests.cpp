/*
 * Pins the table of provider messages from three sides: the properties of each entry, the exact
 * bytes a reply needs to count as accepted, and how request bytes are mapped back to a message.
 * Each test walks literal values and shares no state with the others. A changed name, wait or
 * reply form therefore fails here until the expected value is changed as well.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Records/ProviderMessages.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

TEST(ProviderMessages, EachMessageHasItsBytesWaitAndReplyForm) {
    struct Row {
        ProviderMessage message;
        std::string_view name;
        ProviderRequestForm request;
        ProviderReplyForm reply;
        std::optional<std::chrono::milliseconds> wait;
    };
    // The names are spelled out instead of read from the constants, so an edit to a constant
    // cannot move the expectation with it.
    const Row rows[] = {
        {ProviderMessage::stats, "stats-v1", ProviderRequestForm::raw, ProviderReplyForm::statsReport, 3s},
        {ProviderMessage::connectivity, "connectivity-v1", ProviderRequestForm::raw,
         ProviderReplyForm::connectivityReport, 15s},
        {ProviderMessage::enterpriseStatus, "enterprise-status-v1", ProviderRequestForm::raw,
         ProviderReplyForm::enterpriseStatus, 3s},
        {ProviderMessage::urlTest, "url-test-v1", ProviderRequestForm::jsonCommand,
         ProviderReplyForm::exactTrue, 10s},
        {ProviderMessage::selectOutbound, "select-outbound-v1", ProviderRequestForm::jsonCommand,
         ProviderReplyForm::exactTrue, 3s},
        {ProviderMessage::enterpriseAuth, "enterprise-auth-v1", ProviderRequestForm::jsonCommand,
         ProviderReplyForm::exactTrue, std::nullopt},
    };
    // A message added to the table without a row here stops the test before the loop, which would
    // otherwise pass without looking at it.
    ASSERT_EQ(std::size(rows), providerMessages.size());
    for (const Row& row : rows) {
        const ProviderMessageContract& contract = contractOf(row.message);
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(contract.message, row.message);
        EXPECT_EQ(contract.name, row.name);
        EXPECT_EQ(contract.request, row.request);
        EXPECT_EQ(contract.reply, row.reply);
        EXPECT_EQ(contract.wait, row.wait);
    }
    // The length is that of the text alone: "stats-v1" is 8 bytes, and a counted terminating zero
    // would make it 9.
    EXPECT_EQ(TunnelMessages::stats.size(), 8u);
    EXPECT_EQ(TunnelMessages::connectivity.size(), 15u);
    EXPECT_EQ(TunnelMessages::enterpriseStatus.size(), 20u);
    EXPECT_EQ(contractOf(ProviderMessage::enterpriseAuth).maxRequestBytes, 16384u);
    EXPECT_EQ(contractOf(ProviderMessage::stats).maxRequestBytes, std::nullopt);
}

TEST(ProviderMessages, OnlyTheFourBytesTrueAreAccepted) {
    EXPECT_TRUE(isAcceptedReply("true"));
    // The sv suffix keeps the embedded zero: "true\0"sv is five bytes and must be refused, while a
    // plain literal would end at the zero and become the accepted "true".
    for (const std::string_view reply :
         {"true\n"sv, "TRUE"sv, "false"sv, " true"sv, ""sv, "\"true\""sv, "true\0"sv})
        EXPECT_FALSE(isAcceptedReply(reply)) << reply;
}

TEST(ProviderMessages, TheTunnelIdentifiesRequestsByExactBytesOrCommand) {
    struct Row {
        std::string_view datum;
        std::optional<ProviderMessage> expected;
    };
    const Row rows[] = {
        {"stats-v1", ProviderMessage::stats},
        {"connectivity-v1", ProviderMessage::connectivity},
        {"enterprise-status-v1", ProviderMessage::enterpriseStatus},
        {R"({"command":"url-test-v1"})", ProviderMessage::urlTest},
        {" {\n \"outbound\" : \"node-a\", \"command\":\"select-outbound-v1\"}\t",
         ProviderMessage::selectOutbound},
        {R"({"command":"enterprise-auth-v1","challengeID":"c","values":{}})",
         ProviderMessage::enterpriseAuth},
        {R"({"command":"url\u002dtest-v1"})", ProviderMessage::urlTest},  // any escape form
        // Raw names are exact bytes and never JSON commands; JSON names are never raw.
        {"stats-v1\n", std::nullopt},
        {"STATS-V1", std::nullopt},
        {"\"stats-v1\"", std::nullopt},
        {R"({"command":"stats-v1"})", std::nullopt},
        {"url-test-v1", std::nullopt},
        {R"({"command":"url-test-v2"})", std::nullopt},
        {R"({"command":7})", std::nullopt},
        {R"({"command":null})", std::nullopt},
        {R"([{"command":"url-test-v1"}])", std::nullopt},
        {R"({"command":"url-test-v1","command":"url-test-v1"})", std::nullopt},
        {"{", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(identifyProviderRequest(row.datum), row.expected) << row.datum;
}

}  // namespace
}  // namespace tavorin
