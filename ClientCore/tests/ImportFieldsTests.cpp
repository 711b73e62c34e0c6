#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "clientcore/ImportFields.h"

namespace clientcore {
namespace {

using Case = ClientCoreError::Case;
using testing::importOutcome;

const json::Json& sample() {
    static const json::Json value = json::parse(R"({
        "text": "abc", "int": 443, "negative": -1, "float": 443.5, "whole": 443.0,
        "big": 18446744073709551615, "huge": 1e30, "max": "9223372036854775807",
        "over": "9223372036854775808", "digits": "0443", "signed": "+1", "spaced": " 1",
        "empty": "", "yes": "TRUE", "one": "1", "no": "False", "zero": "0", "maybe": "yes",
        "flag": true, "null": null, "list": [1], "map": {"inner": "x"}})");
    return value;
}

TEST(ImportFields, StringTakesTextAndNumbersOnly) {
    const ImportFields fields(sample());
    EXPECT_EQ(fields.string("text"), "abc");
    EXPECT_EQ(fields.string("int"), "443");
    EXPECT_EQ(fields.string("negative"), "-1");
    EXPECT_EQ(fields.string("big"), "18446744073709551615");
    EXPECT_EQ(fields.string("missing", "fallback"), "fallback");
    EXPECT_EQ(fields.string("missing"), "");
    for (const char* key : {"flag", "null", "list", "map"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(importOutcome([&] { (void)fields.string(key); }), Case::invalidProfile);
    }
}

TEST(ImportFields, IntegerAcceptsDecimalDigitsWithinSigned64Bits) {
    const ImportFields fields(sample());
    EXPECT_EQ(fields.integer("int"), 443);
    EXPECT_EQ(fields.integer("max"), INT64_MAX);
    EXPECT_EQ(fields.integer("digits"), 443);
    EXPECT_EQ(fields.integer("missing", 7), 7);
    for (const char* key : {"missing", "negative", "float", "whole", "big", "huge", "over", "signed",
                            "spaced", "empty", "text", "flag", "null", "map"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(importOutcome([&] { (void)fields.integer(key); }), Case::invalidProfile);
    }
}

TEST(ImportFields, BooleanReadsFlagsAndTheirTexts) {
    const ImportFields fields(sample());
    EXPECT_TRUE(fields.boolean("flag", false));
    EXPECT_TRUE(fields.boolean("yes", false));
    EXPECT_TRUE(fields.boolean("one", false));
    EXPECT_FALSE(fields.boolean("no", true));
    EXPECT_FALSE(fields.boolean("zero", true));
    EXPECT_TRUE(fields.boolean("missing", true));
    for (const char* key : {"maybe", "empty", "int", "null", "list"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(importOutcome([&] { (void)fields.boolean(key, false); }), Case::invalidProfile);
    }
}

TEST(ImportFields, ObjectGivesTheMapOrAnEmptyOne) {
    const ImportFields fields(sample());
    EXPECT_EQ(fields.object("map").string("inner"), "x");
    const ImportFields absent = fields.object("missing");
    EXPECT_TRUE(absent.value().empty());
    EXPECT_FALSE(absent.has("inner"));
    for (const char* key : {"text", "int", "flag", "list", "null"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(importOutcome([&] { (void)fields.object(key); }), Case::invalidProfile);
    }
    const json::Json list = json::Json::array();
    EXPECT_EQ(importOutcome([&] { ImportFields{list}; }), Case::invalidProfile);
}

}  // namespace
}  // namespace clientcore
