/*
 * Finds message text for the user's language and fills in its placeholders. A table built once
 * from compiled-in JSON maps language, then key, to text; localized reads the language from the
 * environment, looks up the key and formats the result. Keys are readable messages themselves, so
 * a missing language or key returns the key.
 */
#include "clientcore/support/Messages.h"

#include <cstdlib>

#include "clientcore/support/Json.h"

namespace clientcore {
namespace detail {
extern const char* const coreStringTable;
}  // namespace detail

// Arguments fill placeholders from left to right, whichever of the two kinds they are: "%@ of
// %lld" with "3" and "10" gives "3 of 10". Inserted text is not scanned again, so a "%@" inside an
// argument stays.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size();) {
        std::size_t placeholder = 0;
        if (format.substr(i, 2) == "%@")
            placeholder = 2;
        else if (format.substr(i, 4) == "%lld")
            placeholder = 4;
        // A placeholder with no argument left stays as written.
        if (placeholder != 0 && next != args.end()) {
            out.append(*next++);
            i += placeholder;
        } else {
            out.push_back(format[i++]);
        }
    }
    return out;
}

// Expects an object of languages, each an object of strings; another shape throws JsonError.
MessageTable::MessageTable(std::string_view tableJson) {
    const json::Json table = json::parse(tableJson);
    if (!table.is_object()) throw json::JsonError("message table: expected an object");
    for (const auto& [language, texts] : table.items()) {
        if (!texts.is_object()) throw json::JsonError("message table: expected an object per language");
        auto& entries = entries_[language];
        for (const auto& [key, text] : texts.items())
            entries.emplace(key, json::asString(text, "message table entry"));
    }
}

std::string MessageTable::lookup(std::string_view key, std::string_view language) const {
    const auto texts = entries_.find(language);
    if (texts == entries_.end()) return std::string(key);
    const auto text = texts->second.find(key);
    return text == texts->second.end() ? std::string(key) : text->second;
}

// A language listed with no texts does not count as translated.
bool MessageTable::translates(std::string_view language) const {
    const auto texts = entries_.find(language);
    return texts != entries_.end() && !texts->second.empty();
}

std::string currentLanguage() {
    // POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. An empty variable
    // counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string_view locale(value);
        // Keeps the part before territory, encoding or modifier: "zh_CN.UTF-8" becomes "zh", and
        // "C.UTF-8" becomes "C".
        locale = locale.substr(0, locale.find_first_of("_.@"));
        // The C locale names no language: the keys are shown as they are.
        if (locale == "C" || locale == "POSIX") return {};
        return std::string(locale);
    }
    return {};
}

namespace {
const MessageTable& coreTable() {
    // Built on first use; the language guarantees one initialization even when threads race.
    static const MessageTable table = [] {
        try {
            return MessageTable(detail::coreStringTable);
        } catch (const json::JsonError&) {
            // A broken compiled-in table must not take messages down: show the keys.
            return MessageTable("{}");
        }
    }();
    return table;
}
}  // namespace

std::string localized(std::string_view key, std::initializer_list<std::string_view> args) {
    return formatMessage(coreTable().lookup(key, currentLanguage()), args);
}

}  // namespace clientcore
