// Rule-set files: which rules need one, their names and formats, the check of downloaded
// bytes and the conversion of other clients' rule lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clientcore/RuleSetFiles.h"
#include "clientcore/support/Json.h"

namespace clientcore {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Format = RuleSetFiles::Format;

// The random id differs on every call, so tests compare what is derived from kind and value. The
// action is direct throughout, since no expectation here depends on it.
RouteRule rule(RuleKind kind, std::string value) {
    return RouteRule{Uuid::random(), kind, std::move(value), RuleAction::direct};
}

RouteRule sourceRule() { return rule(RuleKind::ruleSet, "https://rules.example.com/list.txt"); }

// Turns the exception of prepare into a value that EXPECT_EQ can compare. If prepare accepts the
// data, ADD_FAILURE marks the test as failed but lets it go on, and the returned missing is only a
// filler: no caller here expects it.
RuleSetError::Case prepareError(std::string_view data, const RouteRule& forRule) {
    try {
        RuleSetFiles::prepare(data, forRule);
    } catch (const RuleSetError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "prepared";
    return RuleSetError::Case::missing;
}

TEST(RuleSetNames, GeoIPCountryNeedsABinaryFileFromTheGeoIPBase) {
    const RouteRule jp = rule(RuleKind::geoip, "jp");
    EXPECT_TRUE(RuleSetFiles::needsFile(jp));
    EXPECT_EQ(RuleSetFiles::tag(jp), "geoip-jp");
    EXPECT_EQ(RuleSetFiles::fileName(jp), "geoip-jp.srs");
    EXPECT_EQ(RuleSetFiles::format(jp), Format::binary);
    // The address is the base with the file name appended directly, which is why the base itself
    // must end with a slash.
    EXPECT_EQ(RuleSetFiles::downloadURL(jp), std::string(RuleSetFiles::geoIPBase) + "geoip-jp.srs");
    EXPECT_TRUE(RuleSetFiles::geoIPBase.starts_with("https://") && RuleSetFiles::geoIPBase.ends_with("/"));
}

// Of the geoip values, "private" and "lan" need no download. For the four other kinds the kind
// alone decides, so "example.com" serves even for cidr, where it is no valid range.
TEST(RuleSetNames, OnlyGeoIPCountriesAndRuleSetsNeedFiles) {
    for (const char* value : {"private", "lan"})
        EXPECT_FALSE(RuleSetFiles::needsFile(rule(RuleKind::geoip, value)));
    for (const RuleKind kind : {RuleKind::domain, RuleKind::suffix, RuleKind::keyword, RuleKind::cidr}) {
        EXPECT_FALSE(RuleSetFiles::needsFile(rule(kind, "example.com")));
    }
    EXPECT_TRUE(RuleSetFiles::needsFile(sourceRule()));
}

// Only the path of the address counts, without regard to case. The query "?x=1" is dropped before
// the ending is looked at, and "%2E" is decoded to a dot, so "set%2Esrs" ends in ".srs". A last
// part "srs" without the dot does not count, and text that is no address falls back to source.
TEST(RuleSetNames, RuleSetFormatFollowsTheAddressPath) {
    struct Case {
        const char* address;
        Format format;
    };
    for (const Case& c :
         {Case{"https://rules.example.com/a/SET.SRS", Format::binary},
          Case{"https://rules.example.com/set.srs?x=1", Format::binary},
          Case{"https://rules.example.com/caf%E9.srs", Format::binary},  // escape not UTF-8
          Case{"https://rules.example.com/set%2Esrs", Format::binary},
          Case{"https://rules.example.com/set.json", Format::source},
          Case{"https://rules.example.com/set.txt", Format::source},
          Case{"https://rules.example.com", Format::source},
          Case{"https://rules.example.com/srs", Format::source}, Case{"not a url", Format::source}}) {
        const RouteRule r = rule(RuleKind::ruleSet, c.address);
        EXPECT_EQ(RuleSetFiles::format(r), c.format) << c.address;
        // A source set is stored as ".json" whatever its address ends in: "set.txt" becomes
        // "rs-<hash>.json". isFileName has to accept each name built this way.
        const std::string expectedName =
            "rs-" + RuleSetFiles::hash(c.address) + (c.format == Format::binary ? ".srs" : ".json");
        EXPECT_EQ(RuleSetFiles::fileName(r), expectedName) << c.address;
        EXPECT_TRUE(RuleSetFiles::isFileName(expectedName));
    }
    // Prefix and ending must fit together: "geoip-" goes only with ".srs", so "geoip-jp.json" is
    // refused, as are "rs-1.txt" with its foreign ending and "notes.srs" with no known prefix.
    EXPECT_TRUE(RuleSetFiles::isFileName("geoip-jp.srs"));
    for (const char* other : {"profiles.json", "events.log", "geoip-jp.json", "rs-1.txt", "notes.srs"})
        EXPECT_FALSE(RuleSetFiles::isFileName(other)) << other;
}

// The hash is part of tags and file names, so its exact text is pinned: another result would give
// an unchanged address a new file name, and a file stored under the old one would no longer be
// found.
TEST(RuleSetNames, HashIsTheDigestPrefixAndSharedBySameAddress) {
    EXPECT_EQ(RuleSetFiles::hash(""), "e3b0c44298fc1c14");
    EXPECT_EQ(RuleSetFiles::hash("https://rules.example.com/a.srs"), "594d9fa46c7582ab");
    // The two rules have different ids but one address. The name depends on the address alone, so
    // both use the same file.
    const RouteRule first = rule(RuleKind::ruleSet, "https://rules.example.com/a.srs");
    const RouteRule second = rule(RuleKind::ruleSet, "https://rules.example.com/a.srs");
    EXPECT_EQ(RuleSetFiles::tag(first), "rs-594d9fa46c7582ab");
    EXPECT_EQ(RuleSetFiles::fileName(first), RuleSetFiles::fileName(second));
    EXPECT_EQ(RuleSetFiles::downloadURL(first), "https://rules.example.com/a.srs");
}

// A geoip value that is no country code is replaced by its hash in the file name, so its slashes
// and dots cannot lead out of a directory. It gets no download address at all.
TEST(RuleSetNames, UncheckedGeoIPValueNeverNamesAPathOrAddress) {
    const RouteRule hostile = rule(RuleKind::geoip, "../../etc/x");
    EXPECT_EQ(RuleSetFiles::fileName(hostile), "geoip-" + RuleSetFiles::hash("../../etc/x") + ".srs");
    EXPECT_EQ(RuleSetFiles::downloadURL(hostile), std::nullopt);
}

// Neither input starts with the "SRS" that a binary file needs. If the content were looked at
// first, both would give invalidContent, so tooLarge and empty show that these checks run earlier.
TEST(RuleSetPrepare, SizeAndEmptinessComeFirst) {
    const std::string tooLarge(RuleSetFiles::maxBytes + 1, 'S');
    EXPECT_EQ(prepareError(tooLarge, rule(RuleKind::geoip, "cn")), RuleSetError::Case::tooLarge);
    EXPECT_EQ(prepareError("", rule(RuleKind::geoip, "cn")), RuleSetError::Case::empty);
    EXPECT_EQ(prepareError("", sourceRule()), RuleSetError::Case::empty);

    // Exactly at the limit passes the size check: a list of one domain padded with comments.
    std::string atLimit = "example.com\n#";
    // resize fills the rest with "x" after the "#", so everything past the first line is one long
    // comment and the count stays at 1.
    atLimit.resize(RuleSetFiles::maxBytes, 'x');
    EXPECT_EQ(RuleSetFiles::prepare(atLimit, sourceRule()).ruleCount, 1);
}

TEST(RuleSetPrepare, BinaryNeedsTheMagicAndIsKeptAsItIs) {
    // The length is given because the data holds a zero byte. Built from the literal alone, the
    // string would end after four bytes and lose the last two.
    const std::string data("SRS\x01\x00\xff", 6);
    // A binary file is not read for its rules, so both the rule count and the skipped count are 0
    // and the bytes come back unchanged.
    EXPECT_EQ(RuleSetFiles::prepare(data, rule(RuleKind::geoip, "cn")), (RuleSetFiles::Prepared{data, 0, 0}));
    EXPECT_EQ(prepareError("SR", rule(RuleKind::geoip, "cn")), RuleSetError::Case::invalidContent);
    // The format comes from the address, not from the bytes: JSON served under an ".srs" address
    // is refused and does not reach the source handling.
    EXPECT_EQ(prepareError("{\"version\":3}", rule(RuleKind::ruleSet, "https://x.example/a.srs")),
              RuleSetError::Case::invalidContent);
}

// The bytes FF and FE cannot occur in UTF-8. The whole input is refused for them, although its
// first line alone would be usable.
TEST(RuleSetPrepare, SourceMustBeUTF8) {
    EXPECT_EQ(prepareError("example.com\n\xff\xfe", sourceRule()), RuleSetError::Case::invalidContent);
}

// ruleCount is the length of the "rules" array, so the four empty objects count too and give 5.
// The uneven spaces would be lost if the document were parsed and written again. An empty array is
// accepted here with count 0, while a converted list without rules is an error.
TEST(RuleSetPrepare, UsableSourceDocumentIsKeptByteForByte) {
    const std::string document = R"({ "version": 3, "rules": [{},{},{},{"domain":["a"]},{}] })";
    EXPECT_EQ(RuleSetFiles::prepare(document, sourceRule()), (RuleSetFiles::Prepared{document, 5, 0}));
    const std::string emptyRules = R"({"version":1,"rules":[]})";
    EXPECT_EQ(RuleSetFiles::prepare(emptyRules, sourceRule()), (RuleSetFiles::Prepared{emptyRules, 0, 0}));
}

// Each text is valid JSON but no usable document: a version out of range, missing, repeated or
// written as 3.0, "rules" that is no array, or an array at the top. Read as a rule list instead,
// it has no usable line, so the error is empty and not invalidContent.
TEST(RuleSetPrepare, OtherJsonGoesToTheConverter) {
    for (const char* text : {R"({"version":5,"rules":[]})", R"({"version":0,"rules":[]})",
                             R"({"version":3,"rules":{}})", R"({"version":3.0,"rules":[]})",
                             R"({"rules":[]})", R"([1,2])", R"({"version":3,"version":3,"rules":[]})"}) {
        EXPECT_EQ(prepareError(text, sourceRule()), RuleSetError::Case::empty) << text;
    }
}

// The "payload:" header and the comment count neither as rules nor as skipped. List dashes and
// quotes are removed before a line is read, so the quoted DOMAIN line is still seen as typed, and
// the bare IPv4 address becomes a /32 range.
TEST(RuleSetPrepare, ClashPayloadIsConvertedToVersionThree) {
    const std::string list =
        "payload:\r\n"
        "  - '+.Example.COM'\r\n"
        "  - \"DOMAIN,Mixed.Example.org\"\r\n"
        "# a comment\r\n"
        "192.0.2.1\r\n";
    const RuleSetFiles::Prepared prepared = RuleSetFiles::prepare(list, sourceRule());
    EXPECT_EQ(prepared.ruleCount, 3);
    EXPECT_EQ(prepared.skipped, 0);
    // Entries are grouped by kind in a fixed order: the domain comes before the suffix although
    // the list names the suffix first.
    EXPECT_EQ(prepared.data,
              R"({"rules":[{"domain":["mixed.example.org"]},{"domain_suffix":["example.com"]},)"
              R"({"ip_cidr":["192.0.2.1/32"]}],"version":3})");
}

// Both a list with nothing but comments and one whose lines are all skipped end in the same error.
TEST(RuleSetPrepare, NothingUsableIsEmpty) {
    EXPECT_EQ(prepareError("# only\n// comments\n; here\npayload:\n\n", sourceRule()),
              RuleSetError::Case::empty);
    EXPECT_EQ(prepareError("PROCESS-NAME,curl\nnot_a_domain\n", sourceRule()), RuleSetError::Case::empty);
}

// Types are matched without regard to case, values are lowercased, and a third field such as
// "Proxy" or "no-resolve" is ignored. The five skipped lines are the range without a prefix
// length, PROCESS-NAME, "a..b", the keyword with a space and the empty domain. A typed range needs
// its prefix length, unlike a bare address.
TEST(RuleSetConvert, TypedLines) {
    const RuleSetFiles::Converted converted = RuleSetFiles::convert(
        "DOMAIN-SUFFIX,Google.com,Proxy\n"
        "domain-keyword , AdS \n"
        "IP-CIDR6,2001:db8::/32,no-resolve\n"
        "IP-CIDR,10.0.0.0/8\n"
        "IP-CIDR,10.0.0.1\n"
        "PROCESS-NAME,curl\n"
        "DOMAIN,a..b\n"
        "DOMAIN-KEYWORD,has space\n"
        "DOMAIN,\n");
    EXPECT_THAT(converted.domainSuffix, ElementsAre("google.com"));
    EXPECT_THAT(converted.domainKeyword, ElementsAre("ads"));
    EXPECT_THAT(converted.ipCIDR, ElementsAre("2001:db8::/32", "10.0.0.0/8"));
    EXPECT_THAT(converted.domain, IsEmpty());
    EXPECT_EQ(converted.skipped, 5);
}

TEST(RuleSetConvert, BareEntries) {
    const RuleSetFiles::Converted converted = RuleSetFiles::convert(
        "*.Wild.example\n.dot.example\n+.plus.example\nplain.example\n"
        "2001:db8::1\n198.51.100.0/24\n\t- 'quoted.example'\n'\n'  spaced.example'\n"
        "plain.example\n+.\nexample.com\xe2\x80\xa8next.example\xc2\x85last.example");
    EXPECT_THAT(converted.domainSuffix, ElementsAre("wild.example", "dot.example", "plus.example"));
    // Repeated entries are kept, so "plain.example" appears twice. The last three come from a
    // single "\n" line, which U+2028 and U+0085 split as well.
    EXPECT_THAT(converted.domain, ElementsAre("plain.example", "quoted.example", "plain.example",
                                              "example.com", "next.example", "last.example"));
    EXPECT_THAT(converted.ipCIDR, ElementsAre("2001:db8::1/128", "198.51.100.0/24"));
    // A lone quote, a quoted entry with inner spaces and a bare "+." are unusable.
    EXPECT_EQ(converted.skipped, 3);
}

// Kinds without entries are left out instead of written as empty arrays, and duplicates are
// written as they stand.
TEST(RuleSetConvert, JsonListsOnlyWhatIsThere) {
    RuleSetFiles::Converted converted;
    converted.domainKeyword = {"ads", "ads"};
    converted.ipCIDR = {"10.0.0.0/8"};
    EXPECT_EQ(converted.json(),
              R"({"rules":[{"domain_keyword":["ads","ads"]},{"ip_cidr":["10.0.0.0/8"]}],"version":3})");
}

TEST(RuleSetErrors, MessagesCarryTheName) {
    EXPECT_EQ(RuleSetError::missing("GEOIP,cn").message(),
              "规则集 GEOIP,cn 尚未下载，请在配置页保存规则或点“更新规则集”。");
    EXPECT_EQ(RuleSetError(RuleSetError::Case::tooLarge).message(), "规则集超过 8 MB 限制。");
    EXPECT_EQ(RuleSetError(RuleSetError::Case::invalidContent).message(), "规则集内容无法识别。");
    EXPECT_EQ(RuleSetError(RuleSetError::Case::empty).message(), "规则集中没有可用的规则。");
    // The name is inserted as plain data. Used as a format string, "%@" would be replaced or
    // misread.
    EXPECT_EQ(RuleSetError::missing("%@,x").message(),
              "规则集 %@,x 尚未下载，请在配置页保存规则或点“更新规则集”。");
    // The name takes part in equality, so two errors of the same case about different sets are not
    // equal.
    EXPECT_NE(RuleSetError::missing("a"), RuleSetError::missing("b"));
}

}  // namespace
}  // namespace clientcore
