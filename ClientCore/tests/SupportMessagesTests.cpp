/*
 * Checks the way from a source text to a message in the user's language: the locale variables
 * select the language, a table maps the text to its translation, and the arguments are then filled
 * in. The tests that depend on the locale change the environment of the whole process, so each
 * holds a guard object while it calls the code under test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "clientcore/support/Json.h"
#include "clientcore/support/Messages.h"

using namespace clientcore;

namespace {

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment {
   public:
    LocaleEnvironment(const char* all, const char* messages, const char* lang) {
        // All three values are saved before the first is changed, in the order of names, because
        // the destructor pairs them by index.
        for (const char* name : names) saved_.push_back(read(name));
        apply("LC_ALL", all);
        apply("LC_MESSAGES", messages);
        apply("LANG", lang);
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < 3; ++i) apply(names[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }

   private:
    static constexpr const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The value is copied since a later setenv may invalidate the pointer from getenv. Unset stays
    // distinct from set but empty, so the restore is exact.
    static std::optional<std::string> read(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void apply(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::optional<std::string>> saved_;
};

TEST(FormatMessage, SubstitutesInOnePass) {
    EXPECT_EQ(formatMessage("暂不支持 %@ 插件。", {"kcptun"}), "暂不支持 kcptun 插件。");
    EXPECT_EQ(formatMessage("%@ of %lld", {"3", "5"}), "3 of 5");
    // Inserted text is never scanned again.
    EXPECT_EQ(formatMessage("a %@ b %@", {"%@%lld", "x"}), "a %@%lld b x");
    // A placeholder without an argument stays; extra arguments are dropped.
    EXPECT_EQ(formatMessage("%@ %@", {"one"}), "one %@");
    EXPECT_EQ(formatMessage("plain", {"unused"}), "plain");
    EXPECT_EQ(formatMessage("100% %d %s %", {}), "100% %d %s %");
    // "%ll" is no complete placeholder and is copied, yet the scan must still find the "%@" right
    // behind it.
    EXPECT_EQ(formatMessage("%ll%@", {"x"}), "%llx");
}

TEST(MessageTable, LooksUpPerLanguageAndFallsBackToTheKey) {
    const MessageTable table(R"({"en":{"插件参数无效：%@":"Invalid plugin option: %@"},"fr":{}})");
    EXPECT_EQ(table.lookup("插件参数无效：%@", "en"), "Invalid plugin option: %@");
    // "fr" has an empty table and "zh" has none; both give back the key, which is itself readable
    // source text.
    EXPECT_EQ(table.lookup("插件参数无效：%@", "fr"), "插件参数无效：%@");
    EXPECT_EQ(table.lookup("插件参数无效：%@", "zh"), "插件参数无效：%@");
    EXPECT_EQ(table.lookup("未知", "en"), "未知");
    // The table is validated on construction, so a bad value type, a list in place of a language's
    // table or a repeated key never waits for a lookup.
    EXPECT_THROW(MessageTable(R"({"en":{"a":1}})"), json::JsonError);
    EXPECT_THROW(MessageTable(R"({"en":[]})"), json::JsonError);
    EXPECT_THROW(MessageTable(R"({"en":{"a":"x","a":"y"}})"), json::JsonError);
}

TEST(CurrentLanguage, ReadsTheLocaleVariablesInOrder) {
    {
        const LocaleEnvironment environment("fr_FR.UTF-8", "de_DE", "en_US");
        EXPECT_EQ(currentLanguage(), "fr");
    }
    {
        // An empty LC_ALL counts as unset, so LC_MESSAGES decides before LANG is reached.
        const LocaleEnvironment environment("", "zh_CN.UTF-8", "en_US");
        EXPECT_EQ(currentLanguage(), "zh");
    }
    {
        const LocaleEnvironment environment(nullptr, nullptr, "en.UTF-8");
        EXPECT_EQ(currentLanguage(), "en");
    }
    {
        const LocaleEnvironment environment(nullptr, nullptr, "sr@latin");
        EXPECT_EQ(currentLanguage(), "sr");
    }
    {
        // "C" ends the search with no language; falling through to LANG would have given "en".
        const LocaleEnvironment environment("C.UTF-8", nullptr, "en_US");
        EXPECT_EQ(currentLanguage(), "");
    }
    {
        const LocaleEnvironment environment(nullptr, nullptr, nullptr);
        EXPECT_EQ(currentLanguage(), "");
    }
}

TEST(Localized, UsesTheCoreTableAndSubstitutes) {
    const LocaleEnvironment environment(nullptr, nullptr, "zh_CN.UTF-8");
    // The argument equals the placeholder, so a correct substitution looks like the untouched
    // template.
    EXPECT_EQ(localized("暂不支持 %@ 插件。", {"%@"}), "暂不支持 %@ 插件。");
    EXPECT_EQ(localized("没有参数的消息"), "没有参数的消息");
}

}  // namespace
