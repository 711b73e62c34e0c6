/*
 * Pins down how text becomes a Json value, how that value is written back, and how ObjectReader
 * hands out its members by type. Text literals go through json::parse, and the tests either
 * inspect the result or expect a JsonError. The reader tests build on that path: a parsed object
 * is wrapped once, then its keys are queried through required and optional accessors. The tests
 * share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "clientcore/support/Json.h"

using namespace clientcore;
using json::Json;
using json::JsonError;
using json::ObjectReader;

namespace {

TEST(JsonParse, KeepsIntegersFloatsAndBooleansApart) {
    // 18446744073709551615 is 2^64 - 1, which fits only an unsigned 64-bit integer, and 1.0 must
    // stay a float although its value is whole. Without that distinction ObjectReader could not
    // refuse 1.0 as an integer.
    const Json value = json::parse(
        R"({"i":-3,"u":18446744073709551615,"f":1.0,"b":true,"n":null,"s":"\u00e9\ud83d\ude00"})");
    EXPECT_TRUE(value["i"].is_number_integer());
    EXPECT_TRUE(value["u"].is_number_unsigned());
    EXPECT_TRUE(value["f"].is_number_float());
    EXPECT_TRUE(value["b"].is_boolean());
    EXPECT_TRUE(value["n"].is_null());
    // The literal is raw, so the parser sees the escapes themselves. The pair d83d de00 joins to
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8.
    EXPECT_EQ(value["s"], "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonParse, RefusesMalformedText) {
    // Each text is a C string and ends at its first NUL, so inputs that contain one need the
    // std::string cases of the next test.
    for (const char* text : {
             "",
             " ",
             "{",
             "[1,]",
             "{\"a\":1,}",
             "{'a':1}",
             "01",
             "1.",
             "+1",
             "NaN",
             "Infinity",
             "{\"a\":1} x",  // trailing content
             "{} {}",
             "\"\\ud800\"",  // lone surrogate escape
             "\"\\x41\"",
             "\"a\tb\"",              // raw control character in a string
             "\"\xC3\"",              // truncated UTF-8
             "\"\xC0\xAF\"",          // overlong
             "\"\xED\xA0\x80\"",      // encoded surrogate
             "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
             "1e400",                 // not finite
         }) {
        EXPECT_THROW(json::parse(text), JsonError) << text;
    }
}

TEST(JsonParse, RefusesARawNulWhereverItStands) {
    // A NUL byte is never JSON text: it must not end the input early and hide what follows.
    using namespace std::string_literals;
    // The s suffix keeps the full length of each literal. Through a plain const char* the first
    // entry would shrink to {"a":1}, which is valid JSON.
    for (const std::string& text : {
             "{\"a\":1}\0\xFF"s,
             "{\"a\":1}\0"s,
             "\0{\"a\":1}"s,
             "[1,\0 2]"s,
             "\"a\0b\""s,
             "1\0"s,
             "{} \0garbage\xFF{{"s,
         }) {
        EXPECT_THROW(json::parse(text), JsonError) << ::testing::PrintToString(text);
    }
    EXPECT_EQ(json::parse(R"(["a\u0000b"])")[0], "a\0b"s);  // the escaped form stays valid
}

TEST(JsonParse, DuplicateKeysPerObject) {
    EXPECT_THROW(json::parse(R"({"a":1,"a":2})"), JsonError);
    // The object under "b" opens and closes between the two "a" keys, so the record of keys seen
    // in the outer object must survive a nested one.
    EXPECT_THROW(json::parse(R"([{"x":{"a":1,"b":{},"a":[]}}])"), JsonError);
    // The same key in sibling or nested objects is no duplicate.
    EXPECT_NO_THROW(json::parse(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})"));

    const Json lastWins =
        json::parse(R"({"a":1,"b":0,"a":{"c":2}})", {.duplicateKeys = json::DuplicateKeys::lastWins});
    // The later value replaces the earlier one whole: 1 gives way to {"c":2}, and "a" is written
    // once.
    EXPECT_EQ(json::dump(lastWins), R"({"a":{"c":2},"b":0})");
}

TEST(JsonParse, DuplicateKeyErrorNamesNoValue) {
    try {
        json::parse(R"({"password":"hunter2","password":"hunter3"})");
        // Reached only if parse returns normally, in which case the check of the message would be
        // skipped unnoticed.
        FAIL();
    } catch (const JsonError& error) {
        EXPECT_EQ(std::string(error.what()).find("hunter"), std::string::npos);
    }
    try {
        // The text breaks off inside the string, where a message that quotes the last token read
        // would expose the value.
        json::parse(R"({"password":"hunter2)");
        FAIL();
    } catch (const JsonError& error) {
        EXPECT_EQ(std::string(error.what()).find("hunter"), std::string::npos);
    }
}

TEST(JsonParse, DepthIsBounded) {
    // nested(2) gives "[[]]", so the argument is the number of arrays open at once. The pair 64
    // and 65 below fixes the default limit as inclusive.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(json::parse(nested(64)));
    EXPECT_THROW(json::parse(nested(65)), JsonError);
    EXPECT_NO_THROW(json::parse(nested(3), {.maxDepth = 3}));
    // Objects count like arrays: two objects and one array make depth 3, one above the limit.
    EXPECT_THROW(json::parse(R"({"a":{"b":[1]}})", {.maxDepth = 2}), JsonError);
    // Far deeper than any stack would take, refused without recursion.
    EXPECT_THROW(json::parse(std::string(1'000'000, '[')), JsonError);
}

TEST(JsonDump, CompactSortedAndUtf8Kept) {
    const Json value = json::parse(R"({"b":[1,2.5,"x\u0001"],"a":{"z":null,"y":false},"c":"中"})");
    EXPECT_EQ(json::dump(value), "{\"a\":{\"y\":false,\"z\":null},\"b\":[1,2.5,\"x\\u0001\"],\"c\":\"中\"}");
    // A Json built directly from a string never went through parse, so dump has to refuse the bad
    // byte itself.
    EXPECT_THROW(json::dump(Json("\xFF")), JsonError);
}

TEST(ObjectReader, ReadsTypedValues) {
    const Json value = json::parse(R"({
        "s":"t","i":-7,"big":9223372036854775807,"f":2.5,"b":false,"n":null,
        "id":"0f8fad5b-d9cb-469f-a165-70867728950e","ss":["a","b"],
        "ids":["0F8FAD5B-D9CB-469F-A165-70867728950E"],"m":{"k":"v"},"o":{},"a":[]})");
    const ObjectReader reader(value);
    EXPECT_EQ(reader.string("s"), "t");
    EXPECT_EQ(reader.integer("i"), -7);
    EXPECT_EQ(reader.integer("big"), INT64_MAX);
    // number() accepts an integer and widens it; integer() makes no such allowance for a float, as
    // the next test shows.
    EXPECT_EQ(reader.number("i"), -7.0);
    EXPECT_EQ(reader.number("f"), 2.5);
    EXPECT_FALSE(reader.boolean("b"));
    EXPECT_EQ(reader.uuid("id").text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(reader.stringArray("ss"), (std::vector<std::string>{"a", "b"}));
    // The array holds the id in upper case and "id" holds it in lower case, so equality must
    // ignore the spelling.
    EXPECT_EQ(reader.uuidArray("ids"), std::vector<Uuid>{reader.uuid("id")});
    EXPECT_EQ(reader.stringMap("m"), (std::map<std::string, std::string>{{"k", "v"}}));
    EXPECT_TRUE(reader.object("o").empty());
    EXPECT_TRUE(reader.array("a").empty());

    // has() reports the key and not a usable value. The optional accessors below treat null and
    // missing alike, as nothing.
    EXPECT_TRUE(reader.has("n"));
    EXPECT_FALSE(reader.has("missing"));
    EXPECT_EQ(reader.optional("n"), nullptr);
    EXPECT_EQ(reader.optionalString("n"), std::nullopt);
    EXPECT_EQ(reader.optionalString("missing"), std::nullopt);
    EXPECT_EQ(reader.optionalInteger("i"), -7);
    EXPECT_EQ(reader.optionalBoolean("missing"), std::nullopt);
    EXPECT_EQ(reader.optionalUuid("n"), std::nullopt);
    EXPECT_EQ(reader.optionalStringMap("m")->at("k"), "v");
    EXPECT_EQ(reader.optionalNumber("f"), 2.5);
}

TEST(ObjectReader, RefusesWrongTypesAndMissingKeys) {
    const Json value = json::parse(R"({"f":1.0,"e":1e2,"u":9223372036854775808,"neg":-9223372036854775808,
        "s":"1","b":1,"n":null,"id":"0f8fad5b-d9cb-469f-a165-70867728950","ss":["a",1],"m":{"k":1}})");
    const ObjectReader reader(value);
    // 1.0 and 1e2 are whole by value but written as floats, and no conversion takes place. "u" is
    // 2^63, one above INT64_MAX, while "neg" is -2^63 and just fits.
    EXPECT_THROW(reader.integer("f"), JsonError);
    EXPECT_THROW(reader.integer("e"), JsonError);
    EXPECT_THROW(reader.integer("u"), JsonError);
    EXPECT_EQ(reader.integer("neg"), INT64_MIN);
    EXPECT_THROW(reader.integer("s"), JsonError);
    EXPECT_THROW(reader.boolean("b"), JsonError);
    EXPECT_THROW(reader.string("b"), JsonError);
    EXPECT_THROW(reader.number("s"), JsonError);
    EXPECT_THROW(reader.string("n"), JsonError);  // required means not null
    EXPECT_THROW(reader.string("missing"), JsonError);
    EXPECT_THROW(reader.optionalString("b"), JsonError);  // present with the wrong type
    // The last group has 11 digits where a UUID needs 12.
    EXPECT_THROW(reader.uuid("id"), JsonError);
    // One element of the wrong type fails the whole read; the good "a" is not returned alone.
    EXPECT_THROW(reader.stringArray("ss"), JsonError);
    EXPECT_THROW(reader.stringMap("m"), JsonError);
    EXPECT_THROW(reader.array("m"), JsonError);
    EXPECT_THROW(reader.object("ss"), JsonError);
    EXPECT_THROW(ObjectReader(json::parse("[]")), JsonError);
}

TEST(ObjectReader, KeySetChecks) {
    const Json value = json::parse(R"({"a":1,"b":null})");
    const ObjectReader reader(value);
    // The list is an upper bound, so "c" may be absent. requireKeys is the lower bound, and a
    // caller that wants an exact set needs both.
    EXPECT_NO_THROW(reader.refuseKeysOutside({"a", "b", "c"}));
    EXPECT_THROW(reader.refuseKeysOutside({"a"}), JsonError);
    EXPECT_THROW(reader.refuseKeysOutside({"A", "b"}), JsonError);  // case-sensitive
    EXPECT_NO_THROW(reader.requireKeys({"a", "b"}));                // null counts as present
    EXPECT_THROW(reader.requireKeys({"a", "c"}), JsonError);
}

}  // namespace
