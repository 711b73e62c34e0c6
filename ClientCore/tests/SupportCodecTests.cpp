/*
 * Checks the Base64, SHA-256 and UUID helpers against fixed answers, and random UUIDs by their
 * properties. The tests share no state and can run in any order. Decoding and parsing are held to
 * strict forms, so the lists of refused texts matter as much as the round trips.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "clientcore/support/Base64.h"
#include "clientcore/support/Sha256.h"
#include "clientcore/support/Uuid.h"

using namespace clientcore;

namespace {

TEST(Base64, EncodesRfc4648Vectors) {
    // Input lengths 0 to 6 cover each remainder modulo three twice or more, and so no, one and two
    // padding characters.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(plain), encoded);
        EXPECT_EQ(base64::decodeStrict(encoded), plain);
    }
    // The length is given because the first byte is NUL. The bytes 00 FF FE encode to "AP/+",
    // which covers both characters that differ in the URL-safe alphabet.
    const std::string binary("\x00\xFF\xFE\x80\x7F", 5);
    EXPECT_EQ(base64::encode(binary), "AP/+gH8=");
    EXPECT_EQ(base64::decodeStrict("AP/+gH8="), binary);
}

TEST(Base64, StrictDecodingRefuses) {
    // Covers absent, surplus and misplaced padding, white space, the URL-safe alphabet and bytes
    // above 0x7F, which are negative where char is signed.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm=v", "Zm 9v", "Zm9v\n",
                             "Zm9-", "Zm9_", "Zm9v=", "Zm9v====", "Zm\xC3\xA9v"})
        EXPECT_FALSE(base64::decodeStrict(text)) << text;
}

// Normalizing swaps the alphabet and pads to a multiple of four: seven characters gain one '=',
// two gain two. It does not judge the text, which is left to decodeStrict.
TEST(Base64, UrlSafeNormalization) {
    EXPECT_EQ(base64::normalizedFromURLSafe("AP_-gH8"), "AP/+gH8=");
    EXPECT_EQ(base64::normalizedFromURLSafe("Zg"), "Zg==");
    EXPECT_EQ(base64::normalizedFromURLSafe("Zm9v"), "Zm9v");
    EXPECT_EQ(base64::normalizedFromURLSafe(""), "");
    // Five data characters can never be valid; padding does not make them so.
    EXPECT_FALSE(base64::decodeStrict(base64::normalizedFromURLSafe("Zm9vY")));
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256HexLower(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256HexLower("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const Sha256Digest digest = sha256("abc");
    // Digest bytes stand in the order of the hex text: "ba" first, "ad" last.
    EXPECT_EQ(digest[0], 0xBA);
    EXPECT_EQ(digest[31], 0xAD);
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    // Each byte gives two digits, so 0x0F is "0f" and leading zeros stay.
    EXPECT_EQ(hexLower(bytes, 4), "000fa0ff");
}

TEST(Uuid, ParsesEitherCaseAndWritesBoth) {
    const auto id = Uuid::parse("0f8fad5b-D9CB-469f-a165-70867728950E");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(id->lowerText(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    // Bytes follow the order of the text, with no swapping within groups.
    EXPECT_EQ(id->bytes[0], 0x0F);
    EXPECT_EQ(id->bytes[15], 0x0E);
    EXPECT_EQ(Uuid::parse(id->lowerText()), id);
}

TEST(Uuid, RefusesMalformedText) {
    // Several texts have the right length of 36 and fail only by a misplaced hyphen, an
    // underscore, a 'g', or digits where hyphens belong.
    for (const char* text :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
          "0f8fad5bd9cb-469f-a165-70867728950e-", "0f8fad5b-d9cb-469f-a165_70867728950e",
          "0g8fad5b-d9cb-469f-a165-70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
          "0f8fad5b0d9cb0469f0a165070867728950e", " 0f8fad5b-d9cb-469f-a165-70867728950e"})
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    std::set<Uuid> ordered;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        // The version is the high half of byte 6 and the variant the top two bits of byte 8,
        // binary 10. Index 14 of the text is the version digit: 8 + 1 + 4 + 1 characters precede
        // it.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] >> 6, 2);
        EXPECT_EQ(id.text()[14], '4');
        seen.insert(id);
        ordered.insert(id);
    }
    // The first set relies on the hash and equality, the second on the ordering; an ordering that
    // took distinct values as equal would leave fewer than 1000.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(ordered.size(), 1000u);
}

}  // namespace
