// Host name, IP literal, address range and keyword checks.
#include <gtest/gtest.h>

#include <string>

#include "clientcore/Validation.h"

using namespace clientcore;

namespace {

// Labels of 63, 63, 63 and 61 bytes: 253 bytes with the dots.
std::string nameOfLength(std::size_t lastLabel) {
    return std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(lastLabel, 'd');
}

}  // namespace

TEST(DomainTest, LengthsAndLabels) {
    EXPECT_TRUE(Validation::domain(nameOfLength(61)));
    // Confirms the helper's arithmetic: three labels of 63 make 189, three dots 3 and the last
    // label 61, which totals 253.
    EXPECT_EQ(nameOfLength(61).size(), 253u);
    // One byte more makes 254 while each label still fits in 63, so only the total length can be
    // at fault.
    EXPECT_FALSE(Validation::domain(nameOfLength(62)));
    EXPECT_TRUE(Validation::domain(std::string(63, 'x') + ".com"));
    EXPECT_FALSE(Validation::domain(std::string(64, 'x') + ".com"));
    for (const char* good :
         {"a", "Example.COM", "xn--fiqs8s.cn", "a-b.c-d", "1.2.3.4", "300.300.300.300", "0"}) {
        EXPECT_TRUE(Validation::domain(good)) << good;
    }
    for (const char* bad : {"", "example.com.", ".example.com", "a..b", "-a.com", "a-.com", "a_b.com",
                            "a b.com", "ex\xC3\xA4mple.com", "[::1]", "a.com:80"}) {
        EXPECT_FALSE(Validation::domain(bad)) << bad;
    }
    // The explicit length keeps the zero byte and the "b" after it; otherwise the text would be
    // just "a", which is valid.
    EXPECT_FALSE(Validation::domain(std::string("a\0b", 3)));
}

// The result is the address width in bits, 32 or 128, and empty for anything else. An IPv4-mapped
// IPv6 address counts as 128.
TEST(IpBitsTest, LiteralsOnly) {
    EXPECT_EQ(Validation::ipBits("192.168.1.1"), 32);
    EXPECT_EQ(Validation::ipBits("::1"), 128);
    EXPECT_EQ(Validation::ipBits("2001:db8::8a2e:370:7334"), 128);
    EXPECT_EQ(Validation::ipBits("::ffff:1.2.3.4"), 128);
    for (const char* bad : {"300.300.300.300", "[::1]", "1.2.3", "1.2.3.4:53", " 1.2.3.4", "1.2.3.4 ",
                            "fe80::1%eth0", "", "example.com"}) {
        EXPECT_EQ(Validation::ipBits(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(Validation::ipBits(std::string("1.2.3.4\0garbage", 15)), std::nullopt);
}

TEST(CidrTest, AddressSlashPrefixWithinWidth) {
    for (const char* good :
         {"10.1.2.3/8", "0.0.0.0/0", "1.2.3.4/32", "::/0", "2001:db8::/128", "10.0.0.0/008"}) {
        EXPECT_TRUE(Validation::cidr(good)) << good;
    }
    // The prefix may not exceed the width of its own address family, may not carry a sign, and
    // must be refused rather than wrapped when it is too large for an integer.
    for (const char* bad :
         {"10.0.0.0/33", "::/129", "10.0.0.0/", "/8", "10.0.0.0/8/8", "10.0.0.0/+8", "10.0.0.0/-0",
          "example.com/8", "10.0.0.0", "10.0.0.0/ 8", "10.0.0.0/99999999999999999999", "[::1]/64"}) {
        EXPECT_FALSE(Validation::cidr(bad)) << bad;
    }
}

TEST(KeywordTest, NoCommaSpaceOrControl) {
    EXPECT_TRUE(Validation::keyword("google"));
    EXPECT_TRUE(Validation::keyword("谷歌"));
    EXPECT_TRUE(Validation::keyword(std::string(253, 'k')));
    // Some literals are split because a hex escape takes in every hex digit after it, and a
    // following "b" would become part of the byte.
    for (const std::string& bad : {std::string(""), std::string(254, 'k'), std::string("a,b"),
                                   std::string("a b"), std::string("a\tb"), std::string("a\nb"),
                                   std::string("a\xE2\x80\x8B"
                                               "b"),
                                   std::string("a\xC2\xA0"
                                               "b"),
                                   std::string("a\x01"), std::string("a\xFF")}) {
        EXPECT_FALSE(Validation::keyword(bad)) << bad;
    }
}
