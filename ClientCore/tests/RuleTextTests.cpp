// Routing rules as text: parsing, the error of the first bad line, and formatting back.
#include <gtest/gtest.h>

#include <string>

#include "clientcore/RuleText.h"

using namespace clientcore;

namespace {

RuleTextError errorOf(const std::string& text) {
    try {
        RuleText::parse(text);
    } catch (const RuleTextError& error) {
        return error;
    }
    ADD_FAILURE() << "accepted: " << text;
    return RuleTextError(0, "");
}

// A RouteRule without its id. Parsing gives every rule an id of its own, so whole RouteRule values
// from two parses could not be compared.
struct Rule {
    RuleKind kind;
    std::string value;
    RuleAction action;
    friend bool operator==(const Rule&, const Rule&) = default;
};

std::vector<Rule> withoutIDs(const std::vector<RouteRule>& rules) {
    std::vector<Rule> result;
    for (const RouteRule& rule : rules) result.push_back({rule.kind, rule.value, rule.action});
    return result;
}

}  // namespace

// Spaces and tabs around fields are dropped. Domains, keywords and country codes are lowercased,
// while a range keeps "2001:DB8" and an address its capitals. IP-CIDR and IP-CIDR6 give the same
// kind and may carry a fourth field, no-resolve. MATCH does the same as FINAL and ends up in
// finalAction, not among the rules.
TEST(RuleTextParseTest, ReadsEveryKindCaseInsensitively) {
    const RuleText::Parsed parsed = RuleText::parse(
        "domain-suffix , Example.COM ,  proxy\n"
        "DOMAIN,WWW.Example.com,DIRECT\n"
        "Domain-Keyword,\tGoogle\t,Reject\n"
        "IP-CIDR,10.0.0.0/8,direct,no-resolve\n"
        "IP-CIDR6,2001:DB8::/32,REJECT,No-Resolve\n"
        "GEOIP,CN,direct\n"
        "RULE-SET,https://Rules.example/Set.srs?v=1,proxy\n"
        "MATCH,Direct");
    EXPECT_EQ(withoutIDs(parsed.rules),
              (std::vector<Rule>{
                  {RuleKind::suffix, "example.com", RuleAction::proxy},
                  {RuleKind::domain, "www.example.com", RuleAction::direct},
                  {RuleKind::keyword, "google", RuleAction::reject},
                  {RuleKind::cidr, "10.0.0.0/8", RuleAction::direct},
                  {RuleKind::cidr, "2001:DB8::/32", RuleAction::reject},
                  {RuleKind::geoip, "cn", RuleAction::direct},
                  {RuleKind::ruleSet, "https://Rules.example/Set.srs?v=1", RuleAction::proxy},
              }));
    EXPECT_EQ(parsed.finalAction, RuleAction::direct);
    EXPECT_NE(parsed.rules[0].id, parsed.rules[1].id);
}

TEST(RuleTextParseTest, BlankAndCommentLinesAreSkippedButCounted) {
    EXPECT_EQ(RuleText::parse(""), RuleText::Parsed{});
    const RuleText::Parsed parsed = RuleText::parse("\n# comment\n  // also comment\n\t\nFINAL,reject\n");
    EXPECT_TRUE(parsed.rules.empty());
    EXPECT_EQ(parsed.finalAction, RuleAction::reject);
    EXPECT_EQ(errorOf("# a\n# b\n# c\nBOGUS,x,proxy").line(), 4);
    // CR LF ends two lines; so do the Unicode line and paragraph separators.
    EXPECT_EQ(errorOf("DOMAIN,a.com,proxy\r\nBOGUS,x,proxy").line(), 3);
    EXPECT_EQ(errorOf("# a\xE2\x80\xA8# b\xC2\x85\rBOGUS").line(), 4);
}

TEST(RuleTextParseTest, ReasonsAndMessages) {
    struct Case {
        const char* text;
        long long line;
        const char* reason;
    };
    const Case cases[] = {
        {"FINAL", 1, "FINAL 需要动作 PROXY、DIRECT 或 REJECT"},
        {"FINAL,maybe", 1, "FINAL 需要动作 PROXY、DIRECT 或 REJECT"},
        {"MATCH,direct\n\nFINAL,proxy", 3, "FINAL 只能出现一次"},
        {"process-name,curl,direct", 1, "暂不支持 PROCESS-NAME 规则"},
        {"AND,((DOMAIN,a.com)),proxy", 1, "暂不支持 AND 规则"},
        {"Bogus-Type ,x,proxy", 1, "未知规则类型 Bogus-Type"},
        {"DOMAIN,a.com", 1, "格式应为 类型,匹配值,动作"},
        {"DOMAIN,a.com,proxy,extra", 1, "格式应为 类型,匹配值,动作"},
        {"IP-CIDR,10.0.0.0/8,proxy,no-resolve,x", 1, "格式应为 类型,匹配值,动作"},
        {"DOMAIN,a.com,allow", 1, "动作应为 PROXY、DIRECT 或 REJECT"},
        {"DOMAIN, Not A Domain ,proxy", 1, "匹配值无效：Not A Domain"},
        {"GEOIP,CHN,proxy", 1, "匹配值无效：CHN"},
        {"IP-CIDR,10.0.0.0/33,proxy", 1, "匹配值无效：10.0.0.0/33"},
        {"RULE-SET,http://a.example/x,proxy", 1, "匹配值无效：http://a.example/x"},
    };
    for (const Case& c : cases) {
        const RuleTextError error = errorOf(c.text);
        EXPECT_EQ(error.line(), c.line) << c.text;
        EXPECT_EQ(error.reason(), c.reason) << c.text;
        EXPECT_EQ(error.message(), "第 " + std::to_string(c.line) + " 行：" + c.reason) << c.text;
    }
    EXPECT_EQ(RuleTextError(2, "x"), RuleTextError(2, "x"));
    EXPECT_FALSE(RuleTextError(2, "x") == RuleTextError(3, "x"));
}

TEST(RuleTextParseTest, AQuotedTextIsCutAtEightyWholeCharactersAndTwoHundredFortyBytes) {
    const auto reasonOf = [](const std::string& text) { return errorOf(text).reason(); };
    const std::string eighty(80, 'x');
    // A domain label may have at most 63 characters, so a run of 80 is invalid and gets quoted.
    // Exactly 80 characters are quoted whole; with 81, the first 79 and the "…" make up 80 again.
    EXPECT_EQ(reasonOf("DOMAIN," + eighty + ",proxy"), "匹配值无效：" + eighty);
    EXPECT_EQ(reasonOf("DOMAIN," + eighty + "y,proxy"), "匹配值无效：" + std::string(79, 'x') + "…");
    // 16 MB in one field: the quoted part must stay short however long the input is.
    EXPECT_EQ(reasonOf("DOMAIN-KEYWORD," + std::string(16u << 20, 'x') + ",proxy"),
              "匹配值无效：" + std::string(79, 'x') + "…");
    // A character of several scalars (e, combining acute) is kept or cut whole; the type as well.
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "e\xCC\x81";
    std::string kept;
    for (int i = 0; i < 79; ++i) kept += "e\xCC\x81";
    // Each accented letter has 3 bytes, so 79 of them and the 3 bytes of "…" make exactly 240:
    // this text reaches both limits at once.
    EXPECT_EQ(reasonOf("DOMAIN," + accented + ",proxy"), "匹配值无效：" + kept + "…");
    EXPECT_EQ(reasonOf(accented + ",x,proxy"), "未知规则类型 " + kept + "…");
    // And at 240 bytes, "…" included: four-byte characters, and one letter with so many
    // combining marks that no whole character fits.
    std::string faces;
    for (int i = 0; i < 80; ++i) faces += "\xF0\x9F\x98\x80";
    // 80 faces are within the character limit but take 320 bytes. 59 of them and the "…" make 239
    // bytes; a sixtieth would make 243.
    EXPECT_EQ(reasonOf("DOMAIN," + faces + ",proxy"), "匹配值无效：" + faces.substr(0, 59 * 4) + "…");
    std::string marked = "a";
    for (int i = 0; i < 100000; ++i) marked += "\xCC\x81";
    // The "a" with all its marks is one character of 200001 bytes. It cannot be cut inside, so
    // only the "…" is left.
    EXPECT_EQ(reasonOf("DOMAIN," + marked + ",proxy"), "匹配值无效：…");
    EXPECT_EQ(reasonOf(marked + ",x,proxy"), "未知规则类型 …");
}

TEST(RuleTextParseTest, OutsideTextIsNeverAFormat) {
    // The percent signs come from the input and must appear in the message unchanged, not be read
    // as placeholders.
    EXPECT_EQ(errorOf("%@%lld,x,proxy").message(), "第 1 行：未知规则类型 %@%lld");
}

TEST(RuleTextFormatTest, WritesCanonicalLines) {
    const std::vector<RouteRule> rules{
        {Uuid::random(), RuleKind::suffix, "example.com", RuleAction::proxy},
        {Uuid::random(), RuleKind::cidr, "2001:db8::/32", RuleAction::reject},
        {Uuid::random(), RuleKind::geoip, "cn", RuleAction::direct},
        {Uuid::random(), RuleKind::keyword, "ads", RuleAction::reject},
    };
    // Actions and country codes are written in capitals, and an IPv6 range is written as IP-CIDR
    // too, since the kind does not tell the two apart. Lines are joined by line feeds with none at
    // the end, and without a final action there is no FINAL line, so an empty list gives an empty
    // text.
    EXPECT_EQ(RuleText::format(rules, RuleAction::direct),
              "DOMAIN-SUFFIX,example.com,PROXY\nIP-CIDR,2001:db8::/32,REJECT\nGEOIP,CN,DIRECT\n"
              "DOMAIN-KEYWORD,ads,REJECT\nFINAL,DIRECT");
    EXPECT_EQ(RuleText::format({}, std::nullopt), "");
    EXPECT_EQ(RuleText::format({}, RuleAction::proxy), "FINAL,PROXY");
    EXPECT_EQ(RuleText::name(RuleKind::ruleSet), "RULE-SET");
    EXPECT_EQ(RuleText::name(RuleKind::domain), "DOMAIN");
}

// The text read first is not canonical: it has IP-CIDR6, "B.example" and small-letter actions. So
// the comparison is between the two parsed lists, and between the formatted text and the result of
// formatting it once more.
TEST(RuleTextFormatTest, FormatThenParseRoundTrips) {
    const RuleText::Parsed parsed = RuleText::parse(
        "DOMAIN,a.example,proxy\nDOMAIN-SUFFIX,B.example,direct\nDOMAIN-KEYWORD,track,reject\n"
        "IP-CIDR,192.168.0.0/16,direct\nIP-CIDR6,fd00::/8,direct\nGEOIP,private,direct\nGEOIP,us,proxy\n"
        "RULE-SET,https://r.example/list?tags=a,b,c&x=1,proxy\nFINAL,reject");
    // The address contains commas of its own. For RULE-SET the value is what lies between the
    // first comma and the last, so "a,b,c" stays whole. This is asserted first because the round
    // trip would be worthless with a cut value.
    ASSERT_EQ(parsed.rules.back().value, "https://r.example/list?tags=a,b,c&x=1");
    const std::string text = RuleText::format(parsed.rules, parsed.finalAction);
    const RuleText::Parsed again = RuleText::parse(text);
    EXPECT_EQ(withoutIDs(again.rules), withoutIDs(parsed.rules));
    EXPECT_EQ(again.finalAction, parsed.finalAction);
    EXPECT_EQ(RuleText::format(again.rules, again.finalAction), text);
}
