/*
 * Fixes what the URL parser accepts, how it splits a text into components, and how percent escapes
 * are decoded and written. url::parse yields nothing for a malformed text and otherwise a value
 * that holds raw components beside decoded ones. Query items are not part of that first step:
 * queryItems() splits and decodes the raw query on demand and can fail on its own. Throughout, a
 * component that is absent is kept apart from one that is present but empty.
 */
#include <gtest/gtest.h>

#include "clientcore/support/Url.h"

using namespace clientcore;

namespace {

TEST(UrlParse, SplitsEveryComponent) {
    // Delimiters are found before escapes are decoded. The "%40" in the user therefore does not
    // end the user part, and the "%3A" in the password is not taken for a separator; they turn
    // into "@" and ":" only in the decoded fields.
    const auto url = url::parse("ss://us%40r:p%3Ass@example.com:8388/a%20b?x=1&y#na%E2%82%ACme");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "ss");
    EXPECT_TRUE(url->hasAuthority);
    EXPECT_EQ(url->user, "us@r");
    EXPECT_EQ(url->rawUser, "us%40r");
    EXPECT_EQ(url->password, "p:ss");
    EXPECT_EQ(url->rawPassword, "p%3Ass");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8388);
    EXPECT_TRUE(url->hasPortDelimiter);
    EXPECT_EQ(url->rawPath, "/a%20b");
    EXPECT_EQ(url->path, "/a b");
    EXPECT_EQ(url->rawQuery, "x=1&y");
    EXPECT_EQ(url->rawFragment, "na%E2%82%ACme");
    EXPECT_EQ(url->fragment,
              "na\xE2\x82\xAC"
              "me");
}

TEST(UrlParse, EmptyQueryAndFragmentArePresent) {
    // "?" and "#" stand there with nothing after them, so query and fragment are empty strings. An
    // empty query also gives an empty list of items, whereas a URL without "?" gives no list at
    // all.
    const auto both = url::parse("node://h:1?#");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->rawQuery, "");
    EXPECT_EQ(both->rawFragment, "");
    EXPECT_EQ(both->fragment, "");
    EXPECT_EQ(both->queryItems(), std::vector<UrlQueryItem>{});

    const auto neither = url::parse("node://h:1");
    ASSERT_TRUE(neither);
    EXPECT_FALSE(neither->rawQuery);
    EXPECT_FALSE(neither->rawFragment);
    EXPECT_FALSE(neither->fragment);
    EXPECT_FALSE(neither->queryItems());
    EXPECT_FALSE(neither->user);
    EXPECT_FALSE(neither->password);
}

TEST(UrlParse, PortForms) {
    // The colon is there but no digits follow, so only hasPortDelimiter tells this form from a URL
    // without a port.
    const auto empty = url::parse("node://h:");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->port);
    EXPECT_TRUE(empty->hasPortDelimiter);

    const auto none = url::parse("node://h");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->port);
    EXPECT_FALSE(none->hasPortDelimiter);

    // Leading zeros are allowed and carry no octal meaning: 00443 is 443.
    const auto zeros = url::parse("node://h:00443");
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->port, 443);

    // Range checks belong to callers; the parser only refuses what is not a 64-bit number.
    const auto big = url::parse("node://h:9223372036854775807");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->port, 9223372036854775807LL);
    // This is 2^63, one more than a signed 64-bit number holds, so the whole URL is refused
    // instead of the port wrapping around.
    EXPECT_FALSE(url::parse("node://h:9223372036854775808"));
}

TEST(UrlParse, BracketedIPv6) {
    // The colons inside the brackets belong to the address; only the one after "]" starts the
    // port. host keeps the brackets, and a caller that needs the bare address asks
    // hostWithoutBrackets().
    const auto url = url::parse("node://[2001:db8::1]:443/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "[2001:db8::1]");
    EXPECT_EQ(url->hostWithoutBrackets(), "2001:db8::1");
    EXPECT_EQ(url->port, 443);

    const auto mapped = url::parse("node://[::ffff:1.2.3.4]");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->hostWithoutBrackets(), "::ffff:1.2.3.4");
    EXPECT_FALSE(mapped->port);
}

TEST(UrlParse, HostForms) {
    const auto plain = url::parse("node://example.com");
    ASSERT_TRUE(plain);
    // A host that has no brackets comes back unchanged, so callers need not test for them first.
    EXPECT_EQ(plain->hostWithoutBrackets(), "example.com");

    const auto decoded = url::parse("node://ex%61mple.com");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->host, "example.com");
    EXPECT_EQ(decoded->rawHost, "ex%61mple.com");

    // The third slash already begins the path. The authority is thus present but empty, and host
    // is absent rather than an empty string.
    const auto noHost = url::parse("file:///etc/hosts");
    ASSERT_TRUE(noHost);
    EXPECT_TRUE(noHost->hasAuthority);
    EXPECT_FALSE(noHost->host);
    EXPECT_EQ(noHost->path, "/etc/hosts");

    // The "@" alone makes the user present and empty. Without a ":" before it there is no
    // password.
    const auto emptyUser = url::parse("node://@h");
    ASSERT_TRUE(emptyUser);
    EXPECT_EQ(emptyUser->user, "");
    EXPECT_FALSE(emptyUser->password);
}

TEST(UrlParse, RelativeReferences) {
    struct Case {
        const char* text;
        bool authority;
        const char* path;
    };
    // In "a/b:c" the colon comes after a slash, so it cannot end a scheme and the whole text is a
    // path. "//h/p" shows that an authority needs no scheme in front of it.
    for (const Case& c : {Case{"", false, ""}, Case{"a/b:c", false, "a/b:c"}, Case{"/x", false, "/x"},
                          Case{"//h/p", true, "/p"}, Case{"?q", false, ""}}) {
        SCOPED_TRACE(c.text);
        const auto url = url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_FALSE(url->scheme);
        EXPECT_EQ(url->hasAuthority, c.authority);
        EXPECT_EQ(url->path, c.path);
    }
    // Without "//" there is no authority, so the "@" is an ordinary path character and splits off
    // no user.
    const auto opaque = url::parse("mailto:a@b");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->scheme, "mailto");
    EXPECT_FALSE(opaque->hasAuthority);
    EXPECT_EQ(opaque->path, "a@b");
}

TEST(UrlParse, RefusesWhatRfc3986Refuses) {
    // Each text has a single fault, and one fault in any component refuses the entire URL; no
    // partly filled result comes back.
    for (const char* text : {
             "node://h h:1",         // space
             "node://h:1/a b",       // space in the path
             "node://h:1/\xC3\xA9",  // raw non-ASCII
             "node://a@b@h:1",       // a second raw "@" in the authority
             "node://h:1a",          // non-digit port
             "node://h:-1",
             "node://h:+1",
             "node://[2001:db8::1",  // unclosed bracket
             "node://[zz::1]",       // not IPv6
             "node://[1.2.3.4]",
             "node://[v1.fe]",           // IPvFuture
             "node://[fe80::1%25eth0]",  // zone identifier
             "node://[::1]x",            // text after the bracket
             "node://h:1/%",             // bad escapes
             "node://h:1/%4",
             "node://h:1/%%41",
             "node://h:1/%zz",
             "node://h:1#%C3",  // decodes to something other than UTF-8
             "node://h:1?a=%G0",
             "node://h:1#a#b",  // "#" inside a fragment
             "node://h:1?a=[",  // "[" outside a host
             "node://h%FF",
             "node://%5B::1%5D",  // escaped brackets in a registered name
             "node://u%FF@h",
             "1abc:x",  // bad scheme
             ":x",
             "a:b\\c",
             "node://h:1/\x7F",
             "node://h\"",
         }) {
        EXPECT_FALSE(url::parse(text)) << text;
    }
    // A NUL inside the brackets must not end the address early.
    EXPECT_FALSE(url::parse(std::string_view("node://[::8F\0%]:", 16)));
}

TEST(UrlParse, PathMayEscapeBytesThatAreNotUtf8) {
    // Such a path is kept as written; only its decoded form is absent.
    const auto url = url::parse("https://example.com/caf%E9?q=%E9");
    // Parsing succeeds although the path and the query both hold %E9, which is not UTF-8 by
    // itself. The query is stored raw here, so its fault would show only in queryItems().
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rawPath, "/caf%E9");
    EXPECT_FALSE(url->path);
    EXPECT_EQ(url->rawQuery, "q=%E9");
    EXPECT_EQ(url::parse("node://h/caf%C3%A9")->path, "/caf\xC3\xA9");
    // The same escape in a host, user, password or fragment refuses the URL, unlike in the path.
    for (const char* text : {"node://h%E9/", "node://u%E9@h/", "node://u:p%E9@h/", "node://h/#%E9"})
        EXPECT_FALSE(url::parse(text)) << text;  // text of ours stays UTF-8
}

TEST(UrlQueryItems, SplitsAtAmpersandAndFirstEquals) {
    const auto url = url::parse("node://h?a=1=2&b&=v&c=&&p=a%2Bb+c%26");
    ASSERT_TRUE(url);
    // Six pieces give six items. "b" has no "=" and so no value, while "c=" has an empty one; the
    // gap in "&&" still counts as an item with an empty name. In the last piece "+" stays a plus
    // instead of becoming a space, and "%26" turns into "&" only after the split.
    const std::vector<UrlQueryItem> expected{{"a", "1=2"}, {"b", std::nullopt}, {"", "v"},
                                             {"c", ""},    {"", std::nullopt},  {"p", "a+b+c&"}};
    EXPECT_EQ(url->queryItems(), expected);
}

TEST(UrlQueryItems, NothingWhenAPieceIsNotUtf8) {
    // Each item decodes alone: an escape split over two items is not UTF-8.
    const auto url = url::parse("node://h?a=%C3&b=%A9");
    ASSERT_TRUE(url);
    // C3 A9 together would be "é", but each half fails alone. One bad item withholds the whole
    // list, so a caller never works with an incomplete query.
    EXPECT_FALSE(url->queryItems());
}

TEST(UrlPercent, DecodeAndEncode) {
    EXPECT_EQ(url::percentDecode("a%2fb%2F%e2%82%ac"), "a/b/\xE2\x82\xAC");
    EXPECT_FALSE(url::percentDecode("%"));
    EXPECT_FALSE(url::percentDecode("%C0%80"));  // overlong
    // The expected value is built with an explicit length, since a plain literal would end at the
    // NUL and compare as empty.
    EXPECT_EQ(url::percentDecode("%00"), std::string(1, '\0'));
    EXPECT_TRUE(url::hasWellFormedEscapes("%41%42"));
    EXPECT_FALSE(url::hasWellFormedEscapes("%4"));
    // The first "%" is followed by "%4", which is not two hex digits, so the valid "%41" behind it
    // does not help.
    EXPECT_FALSE(url::hasWellFormedEscapes("%%41"));
    // The second argument lists characters to leave as they are, which is why "/" survives. The
    // space becomes %20, the euro sign becomes one escape for each of its three bytes, and "%"
    // itself becomes %25 so that decoding can restore it.
    EXPECT_EQ(url::percentEncode("a b/\xE2\x82\xAC%", "abc/"), "a%20b/%E2%82%AC%25");
    const std::string roundTrip = "p@ss:w/rd?#\xE4\xB8\xAD";
    // Nothing is exempt from escaping here, so reserved characters and the bytes of a non-ASCII
    // character must all come back unchanged.
    EXPECT_EQ(url::percentDecode(url::percentEncode(roundTrip, "")), roundTrip);
}

}  // namespace
