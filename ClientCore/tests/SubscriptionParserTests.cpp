/*
 * Feeds texts to SubscriptionParser::parse and checks both outcomes: the nodes it returns or the
 * SubscriptionError it throws. Nodes pass through summary, which turns them into plain strings
 * that can be compared, and errors pass through failure, which turns them into an optional case.
 * The texts are built mostly from one shared list of links, in whose order the expected results
 * are indexed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clientcore/Subscriptions.h"
#include "clientcore/support/Base64.h"

using namespace clientcore;
using Case = SubscriptionError::Case;

namespace {

// The order matters, since tests index this list. The "~~~" starts at byte 51, a multiple of
// three, so it encodes to "fn5+" and puts a '+' into the Base64 form that the first test needs.
const std::vector<std::string> links = {
    "trojan://tj-pass@example.com:443#%E9%A6%99%E6%B8%AF~~~",
    "ss://aes-256-gcm:ss-pass@203.0.113.7:8388#ss",
    "socks5://203.0.113.8:1080",
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@example.com:443?security=tls&sni=example.com#v",
};

// The separator follows the last line too, so a test can append one more line directly.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (const std::string& line : lines) text += line + std::string(separator);
    return text;
}

// What identifies an imported node apart from its fresh identifier.
std::vector<std::string> summary(const std::vector<ImportedNode>& nodes) {
    std::vector<std::string> result;
    for (const ImportedNode& node : nodes) {
        result.push_back(node.profile.name + "|" + node.profile.host + "|" +
                         std::to_string(node.profile.port) + "|" + node.secret);
    }
    return result;
}

// Gives nullopt when parsing succeeds, so a comparison with any case then fails. An exception of
// another type also gives nullopt, but is recorded as a failure of its own first.
std::optional<Case> failure(std::string_view bytes) {
    try {
        SubscriptionParser::parse(bytes);
    } catch (const SubscriptionError& error) {
        return error.errorCase();
    } catch (...) {
        ADD_FAILURE() << "an error other than SubscriptionError escaped";
    }
    return std::nullopt;
}

std::string wrapped(const std::string& text, std::size_t width) {
    std::string result;
    // substr stops at the end of the text, so the last line may be shorter: 292 characters at
    // width 76 give lines of 76, 76, 76 and 64.
    for (std::size_t i = 0; i < text.size(); i += width) result += text.substr(i, width) + "\r\n";
    return result;
}

TEST(SubscriptionParser, LinkListFormsGiveTheSameNodes) {
    // The plain LF form is the yardstick; every form below must give the same nodes in the same
    // order.
    const std::vector<std::string> expected = summary(SubscriptionParser::parse(joined(links, "\n")));
    ASSERT_EQ(expected.size(), links.size());
    EXPECT_EQ(expected[0], "香港~~~|example.com|443|tj-pass");
    // This link has no fragment, so the name falls back to the host.
    EXPECT_EQ(expected[2], "203.0.113.8|203.0.113.8|1080|");

    // The two assertions guard the test data: without '+' or '/' and '=' in the text, the URL-safe
    // and unpadded variants would equal the standard one and prove nothing. The joined links are
    // 218 bytes, two over a multiple of three, hence one '='.
    const std::string standard = base64::encode(joined(links, "\n"));
    ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
    ASSERT_NE(standard.find('='), std::string::npos);
    std::string urlSafe = standard;
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    std::string unpadded = standard;
    while (unpadded.back() == '=') unpadded.pop_back();

    const std::vector<std::pair<const char*, std::string>> forms = {
        {"CR LF", joined(links, "\r\n")},
        {"byte-order mark", "\xEF\xBB\xBF" + joined(links, "\n")},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + joined(links, "\n")},
        {"line separator", joined(links, "\xE2\x80\xA8")},
        {"comments, blank lines, padding", "# nodes\n\n   \n" + joined(links, "  \n\t")},
        {"Base64", standard},
        {"Base64 in 76-character lines", wrapped(standard, 76)},
        {"Base64 without padding", unpadded},
        {"URL-safe Base64", urlSafe},
        {"Base64 of a list with comments", base64::encode("# nodes\r\n" + joined(links, "\r\n"))},
    };
    for (const auto& [what, text] : forms) {
        SCOPED_TRACE(what);
        EXPECT_EQ(summary(SubscriptionParser::parse(text)), expected);
    }
}

TEST(SubscriptionParser, RefusesContentThatIsNotAllLinks) {
    // One bad line refuses the whole text, wherever it stands and also inside Base64. The two long
    // lines must stay within maxBytes, or the answer would be tooLarge instead.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"link then a word", links[0] + "\nhello\n"},
        {"word then a link", "hello\n" + links[0] + "\n"},
        {"one bad link among good ones", joined(links, "\n") + "socks://203.0.113.8:1080\n"},
        {"scheme starting with a digit", "1" + links[1]},
        {"empty", ""},
        {"white space only", " \r\n\t "},
        {"comments only", "# one\n# two\n"},
        {"Latin-1 text", "trojan://pw@example.com:443#caf\xE9"},
        {"Base64 of a bad list", base64::encode(links[0] + "\nhttp://example.com\n")},
        {"Base64 of plain words", base64::encode("hello world")},
        {"Base64 of bytes that are not UTF-8", base64::encode("\xFF\xFE")},
        {"2 MiB scheme-like line", std::string(2'000'000, 'a') + "://x"},
        {"2 MiB line without a scheme", std::string(2'000'000, 'a') + ":"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(failure(text), Case::invalidContent);
    }
    // The scheme test only asks for a scheme; the link importer judges it.
    EXPECT_EQ(SubscriptionParser::parse("SS://aes-256-gcm:pw@203.0.113.7:8388#S").size(), 1u);
}

// Both limits are inclusive: 1000 links and exactly maxBytes bytes pass, one more of either is
// refused.
TEST(SubscriptionParser, LinkCountAndByteLimits) {
    std::vector<std::string> many(1000, links[0]);
    EXPECT_EQ(SubscriptionParser::parse(joined(many, "\n")).size(), 1000u);
    // Over the limit before any link is read, so bad links do not change the answer.
    EXPECT_EQ(failure(joined(std::vector<std::string>(1001, "x://bad"), "\n")), Case::tooManyNodes);

    // The trailing '#' opens a comment line that resize fills with 'x', so the text reaches the
    // limit without gaining a node.
    std::string exact = joined(links, "\n") + "#";
    exact.resize(SubscriptionParser::maxBytes, 'x');
    EXPECT_EQ(SubscriptionParser::parse(exact).size(), links.size());
    EXPECT_EQ(failure(exact + "x"), Case::tooLarge);
}

TEST(SubscriptionParser, ClashDocumentsPlainOrInBase64) {
    const std::string yaml =
        "proxies:\n"
        "  - {name: t, type: trojan, server: example.com, port: 443, password: tj-pass}\n"
        "  - {name: s, type: ss, server: 203.0.113.7, port: 8388, cipher: aes-256-gcm, password: ss-pass}\n";
    const std::vector<std::string> expected = {"t|example.com|443|tj-pass", "s|203.0.113.7|8388|ss-pass"};
    EXPECT_EQ(summary(SubscriptionParser::parse(yaml)), expected);
    EXPECT_EQ(summary(SubscriptionParser::parse("\xEF\xBB\xBF" + yaml)), expected);
    EXPECT_EQ(summary(SubscriptionParser::parse(wrapped(base64::encode(yaml), 76))), expected);

    // The Clash reader's own errors come through unchanged.
    EXPECT_EQ(failure(base64::encode("proxies: []\nx: " + std::string(40, '[') + std::string(40, ']'))),
              Case::tooLarge);
    std::string entries = "proxies:\n";
    // The entries name no server, yet the expected answer is about their number.
    for (int i = 0; i < 1001; ++i) entries += "  - {type: trojan}\n";
    EXPECT_EQ(failure(entries), Case::tooManyNodes);
}

}  // namespace
