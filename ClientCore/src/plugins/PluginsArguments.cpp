/*
 * Converts between argument text such as "a=1;b" and a map of keys to values. The parser builds
 * one entry at a time and commits it at each unescaped ';' and at the end of the text; malformed
 * text throws. The formatter escapes the three characters the parser treats as special.
 */
#include "clientcore/Plugins.h"
#include "clientcore/support/Messages.h"
#include "plugins/PluginsText.h"

namespace clientcore::PluginCodec {
namespace {

PluginError invalid(std::string detail) { return PluginError(PluginError::Case::invalid, std::move(detail)); }

struct Entry {
    std::string key;
    std::string value;
    bool hasValue = false;
};

// Only the key is trimmed; spaces in the value stay. Blank entries are skipped, so "a;;b;" yields
// a and b, but "=x" throws.
void commit(Entry& entry, Arguments& arguments) {
    std::string key = plugins::trimSpaces(entry.key);
    if (!key.empty()) {
        if (arguments.contains(key)) throw invalid(localized("重复的参数 %@", {key}));
        // "k" and "k=" are both a flag that is on.
        arguments.emplace(std::move(key), entry.hasValue ? std::move(entry.value) : std::string());
    } else if (entry.hasValue) {
        throw invalid(localized("缺少参数名"));
    }
    entry = Entry{};
}

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\\' || c == ';' || c == '=') out += '\\';
        out += c;
    }
}

}  // namespace

Arguments parseArguments(std::string_view text) {
    Arguments arguments;
    Entry entry;
    bool escaped = false;
    for (const char c : text) {
        if (escaped) {
            // Falls through to the append below, so "\;" adds a plain ';' to the entry.
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
            continue;
        } else if (c == ';') {
            commit(entry, arguments);
            // Only the first unescaped '=' splits: "a=b=c" gives key "a", value "b=c".
            continue;
        } else if (c == '=' && !entry.hasValue) {
            entry.hasValue = true;
            continue;
        }
        (entry.hasValue ? entry.value : entry.key) += c;
    }
    if (escaped) throw invalid(localized("参数以转义符结尾"));
    // The last entry needs no closing ';'.
    commit(entry, arguments);
    return arguments;
}

std::string formatArguments(const Arguments& options) {
    std::string text;
    bool first = true;
    for (const auto& [key, value] : options) {
        if (!first) text += ';';
        first = false;
        appendEscaped(text, key);
        if (!value.empty()) {
            text += '=';
            appendEscaped(text, value);
        }
    }
    return text;
}

}  // namespace clientcore::PluginCodec
