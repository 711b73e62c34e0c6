/*
 * Turns a Clash plugin name and its typed options into the text arguments that normalize checks.
 * parse first sorts the values into booleans and texts, refuses a true "skip-cert-verify", then
 * sends "obfs" and "v2ray-plugin" through their own adapters and other names straight on. In text
 * arguments a flag is on by being present with an empty value, so true booleans become empty
 * strings and false ones are dropped.
 */
#include <set>

#include "clientcore/Plugins.h"
#include "clientcore/support/Messages.h"
#include "clientcore/support/Unicode.h"
#include "plugins/PluginsKinds.h"

namespace clientcore::PluginCodec {
namespace {

using plugins::PluginKind;

PluginError invalid(std::string detail) { return PluginError(PluginError::Case::invalid, std::move(detail)); }

std::string joinedKeys(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) {
        if (!text.empty()) text += ',';
        text += key;
    }
    return text;
}

// The on/off flags of the plugin the Clash name selects. A YAML reader may hand "0" or
// "1" for them as text or integer; read as truth values so "tls: 0" does not turn TLS on.
bool isFlag(std::optional<PluginKind> kind, std::string_view key) {
    if (kind == PluginKind::v2ray) return key == "tls";
    if (kind == PluginKind::kcptun) return key == "nocomp" || key == "acknodelay";
    return false;
}

struct SortedOptions {
    std::map<std::string, bool> booleans;
    Arguments texts;
};

// The words "true" and "false", in either case, become booleans for every key, but 0 and 1 do so
// only for the keys isFlag names. So "nocomp: 1" for kcptun is a boolean, while "mux: 1" for v2ray
// stays the text "1".
SortedOptions sortByValue(const ClashOptions& options, std::optional<PluginKind> kind) {
    SortedOptions sorted;
    for (const auto& [key, value] : options) {
        if (const bool* boolean = std::get_if<bool>(&value)) {
            sorted.booleans[key] = *boolean;
        } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&value)) {
            if (isFlag(kind, key) && (*integer == 0 || *integer == 1)) {
                sorted.booleans[key] = *integer == 1;
            } else {
                sorted.texts[key] = std::to_string(*integer);
            }
        } else if (const std::string* text = std::get_if<std::string>(&value)) {
            const std::string lower = unicode::asciiLowercased(*text);
            if (lower == "true" || lower == "false") {
                sorted.booleans[key] = lower == "true";
            } else if (isFlag(kind, key) && (*text == "0" || *text == "1")) {
                sorted.booleans[key] = *text == "1";
            } else {
                sorted.texts[key] = *text;
            }
        } else {
            throw invalid(localized("不支持的参数 %@", {key}));
        }
    }
    return sorted;
}

// False entries must be left out rather than written as "0", because Normalizer::flag looks only
// at whether the key is there.
void addTrueFlags(const std::map<std::string, bool>& booleans, Arguments& arguments) {
    for (const auto& [key, on] : booleans) {
        if (on) arguments[key] = "";
    }
}

PluginParseResult obfsEntry(SortedOptions sorted) {
    Arguments arguments;
    if (auto mode = sorted.texts.extract("mode")) arguments["obfs"] = std::move(mode.mapped());
    if (auto host = sorted.texts.extract("host")) arguments["obfs-host"] = std::move(host.mapped());
    std::set<std::string> left;
    for (const auto& entry : sorted.texts) left.insert(entry.first);
    // Booleans count even when false, so an unknown "tls: false" is refused here instead of
    // vanishing.
    for (const auto& entry : sorted.booleans) left.insert(entry.first);
    if (!left.empty()) throw invalid(localized("obfs 不支持 %@", {joinedKeys(left)}));
    return normalize("obfs-local", std::move(arguments));
}

// "mux" is a number to normalize, so a boolean must leave the map before addTrueFlags runs: true
// would otherwise become an empty string, which integerRule refuses, and false would be lost.
PluginParseResult v2rayEntry(SortedOptions sorted) {
    // A whole string is moved in: assigning the literal trips a false -Wrestrict of GCC 12 at -O3.
    if (auto mux = sorted.booleans.extract("mux"))
        sorted.texts["mux"] = std::string(mux.mapped() ? "1" : "0");
    addTrueFlags(sorted.booleans, sorted.texts);
    return normalize("v2ray-plugin", std::move(sorted.texts));
}

}  // namespace

PluginParseResult parse(std::string_view clashName, const ClashOptions& options) {
    SortedOptions sorted = sortByValue(options, plugins::pluginKind(clashName));
    // extract removes the key whatever its value, so a false one is accepted and never reaches the
    // leftover checks.
    if (auto skip = sorted.booleans.extract("skip-cert-verify"); skip && skip.mapped()) {
        throw PluginError(PluginError::Case::unsupported, localized("暂不支持跳过证书验证的插件。"));
    }
    if (clashName == "obfs") return obfsEntry(std::move(sorted));
    if (clashName == "v2ray-plugin") return v2rayEntry(std::move(sorted));
    addTrueFlags(sorted.booleans, sorted.texts);
    return normalize(clashName, std::move(sorted.texts));
}

}  // namespace clientcore::PluginCodec
