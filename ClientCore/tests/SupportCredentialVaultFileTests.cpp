/*
 * Tests the sealed credential file from the outside in: seal and open with a key, the encoding of
 * entries inside, and the text form of the key. A Draft collects changes over a base set of
 * entries, can be sealed like a full set, and is finally applied to that base. Tampered input is
 * expected to give a status and no entries, not an exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "clientcore/support/CredentialVaultFile.h"

namespace clientcore::vault {
namespace {

// Covers awkward but valid secrets: a colon and a space, an embedded NUL (3 + 1 + 3 bytes, hence
// the length 7), and an empty one.
const Entries sample = {
    {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "pa:ss word"},
    {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.plugin", std::string("密\0钥", 7)},
    {"5B6C7D8E-9F0A-4B1C-8D2E-3F4A5B6C7D8E", ""},
};

TEST(CredentialVaultFile, sealsAndOpensWithAFreshNonceEachTime) {
    const Key key = Key::random();
    for (const Entries& entries : {Entries{}, sample}) {
        const std::string first = seal(entries, key);
        const std::string second = seal(entries, key);
        // The same entries under the same key must still differ, because a nonce repeated under
        // one key would undermine the encryption.
        EXPECT_NE(first, second);
        for (const std::string& file : {first, second}) {
            const Opened opened = open(file, key);
            EXPECT_EQ(opened.status, OpenStatus::ok);
            EXPECT_EQ(opened.entries, entries);
        }
    }
    // Magic, version, nonce and tag make 37 bytes; with no entries there is no ciphertext between
    // the nonce and the tag.
    EXPECT_EQ(seal({}, key).size(), 8u + 1 + 12 + 16);
}

TEST(CredentialVaultFile, aDraftHoldsOnlyWhatDiffersAndSealsAsItsEntriesWouldBe) {
    Entries base = {{"A", "1"}, {"B", "2"}, {"C", "3"}};
    Draft draft(base);
    // Each of these ends where the base already stands: an equal value, the erasure of an unknown
    // name, and a name added and erased again.
    draft.set("B", "2");
    draft.erase("Z");
    draft.set("N", "new");
    draft.erase("N");
    EXPECT_TRUE(draft.empty()) << "changes back to the base, or of what it lacks";

    draft.set("B", "9");
    draft.erase("C");
    draft.set("D", "4");
    draft.set("0", "first");
    // Setting a value and then the base's own again must drop the recorded change.
    draft.set("A", "x");
    draft.set("A", "1");
    const Entries expected = {{"0", "first"}, {"A", "1"}, {"B", "9"}, {"D", "4"}};
    Entries visited;
    std::string order;
    // Visits base and changes merged in name order: "0" comes before "A", "C" is skipped as
    // erased, and "D" follows "B".
    draft.forEach([&](std::string_view name, std::string_view value) {
        visited.emplace(name, value);
        order.append(name);
    });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(order, "0ABD");
    EXPECT_EQ(*draft.find("B"), "9");
    EXPECT_EQ(draft.find("C"), nullptr);
    EXPECT_EQ(*draft.find("A"), "1");
    EXPECT_EQ(base.at("B"), "2") << "the base is left alone until applied";

    const Key key = Key::random();
    EXPECT_EQ(open(seal(draft, key), key).entries, expected);
    // Applying consumes the draft, so it must come after the last look at it and after sealing.
    std::move(draft).applyTo(base);
    EXPECT_EQ(base, expected);
}

TEST(CredentialVaultFile, holdsNoNameSecretOrKeyInTheClear) {
    const Key key = Key::random();
    const std::string file = seal(sample, key);
    EXPECT_EQ(file.find("pa:ss word"), std::string::npos);
    EXPECT_EQ(file.find("0A1B2C3D"), std::string::npos);
    EXPECT_EQ(file.find("plugin"), std::string::npos);
    // The key is searched for both as Base64 text and as raw bytes, since either form would give
    // it away.
    EXPECT_EQ(file.find(key.text()), std::string::npos);
    EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(key.data()), Key::size)),
              std::string::npos);
}

TEST(CredentialVaultFile, refusesWhatItDidNotSealUnderTheKey) {
    const Key key = Key::random();
    const std::string file = seal(sample, key);
    // Flips the lowest bit of one byte in a copy, so every case starts from the same sealed file.
    const auto changed = [&](std::size_t at) {
        std::string copy = file;
        copy[at] = static_cast<char>(copy[at] ^ 0x01);
        return copy;
    };
    struct Case {
        const char* what;
        std::string bytes;
        OpenStatus status;
    };
    // Offsets follow the layout: magic from 0, version at 8, nonce from 9, ciphertext from 21 and
    // the tag last. The 36 bytes are one fewer than the smallest vault. Cutting or adding a byte
    // shifts which bytes are taken as the tag, so decryption fails.
    const std::vector<Case> cases = {
        {"empty", "", OpenStatus::notAVault},
        {"shorter than a header and a tag", file.substr(0, 36), OpenStatus::notAVault},
        {"another magic", changed(0), OpenStatus::notAVault},
        {"another version", changed(8), OpenStatus::notAVault},
        {"a changed nonce", changed(9), OpenStatus::doesNotDecrypt},
        {"a changed ciphertext", changed(30), OpenStatus::doesNotDecrypt},
        {"a changed tag", changed(file.size() - 1), OpenStatus::doesNotDecrypt},
        {"cut short", file.substr(0, file.size() - 1), OpenStatus::doesNotDecrypt},
        {"longer", file + "x", OpenStatus::doesNotDecrypt},
        {"another key", seal(sample, Key::random()), OpenStatus::doesNotDecrypt},
    };
    for (const Case& test : cases) {
        const Opened opened = open(test.bytes, key);
        EXPECT_EQ(opened.status, test.status) << test.what;
        EXPECT_TRUE(opened.entries.empty()) << test.what;
    }
}

TEST(CredentialVaultFile, theInsideHasOneFormOnly) {
    const std::string encoded = detail::encodeEntries(sample);
    EXPECT_EQ(detail::decodeEntries(encoded), sample);
    EXPECT_EQ(detail::decodeEntries(""), Entries{});
    // Builds a field by hand: a four-byte big-endian length, then the text, so "A" becomes 00 00
    // 00 01 41. Only the last length byte is set, which is enough for these short texts.
    const auto field = [](std::string_view text) {
        std::string out(4, '\0');
        out[3] = static_cast<char>(text.size());
        return out + std::string(text);
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // An entry is a name field followed by a secret field, with names strictly ascending. That
    // leaves one encoding for each set of entries, so duplicates, disorder and trailing bytes are
    // refused rather than repaired. The second case announces 9 bytes where 5 follow.
    const std::vector<Case> refused = {
        {"a name without its secret", field("A")},
        {"a length past the end", field("A") + std::string("\0\0\0\x09", 4) + "short"},
        {"an empty name", field("") + field("x")},
        {"names out of order", field("B") + field("1") + field("A") + field("2")},
        {"a name twice", field("A") + field("1") + field("A") + field("2")},
        {"a stray byte", encoded + "x"},
    };
    for (const Case& test : refused) EXPECT_EQ(detail::decodeEntries(test.bytes), std::nullopt) << test.what;
}

TEST(CredentialVaultFile, aKeyIsItsBase64Text) {
    const Key key = Key::random();
    EXPECT_EQ(key.text().size(), 44u);
    const std::optional<Key> again = Key::fromText(key.text());
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == key);
    EXPECT_FALSE(Key::random() == key);
    // The last two are valid Base64 of the wrong size: 42 letters with "==" decode to 31 bytes
    // although the text is 44 characters long, and 48 letters decode to 36.
    for (const std::string& text : {std::string(), std::string("not base64!"),
                                    std::string(42, 'A') + "==", std::string(40, 'A') + "AAAAAAAA"})
        EXPECT_EQ(Key::fromText(text), std::nullopt) << text;
}

}  // namespace
}  // namespace clientcore::vault
