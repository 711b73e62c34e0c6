#pragma once
// Shadowsocks plugin options: reading them from share links and Clash entries, keeping them in
// one normalised form, checking stored ones and handing them to the engine. The only place
// that knows plugin options.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"

namespace clientcore {

class PluginError : public Error {
   public:
    enum class Case { unsupported, invalid };

    // `unsupported` shows `text` as it is (already localized); `invalid` shows it after
    // "插件参数无效：".
    PluginError(Case errorCase, std::string text);
    // "暂不支持 <name> 插件。"
    static PluginError unsupportedPlugin(std::string_view name);

    Case errorCase() const noexcept { return case_; }
    const std::string& text() const noexcept { return text_; }

    friend bool operator==(const PluginError& a, const PluginError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

   private:
    Case case_;
    std::string text_;
};

struct PluginParseResult {
    ShadowsocksPlugin plugin;
    std::optional<std::string> secret;  // the kcptun key, never kept in `plugin.options`
    friend bool operator==(const PluginParseResult&, const PluginParseResult&) = default;
};

// A "plugin-opts" value the YAML reader cannot give as boolean, integer or text (a list, a
// map, null, a float).
struct ClashOtherValue {
    friend bool operator==(const ClashOtherValue&, const ClashOtherValue&) = default;
};
using ClashOptionValue = std::variant<bool, std::int64_t, std::string, ClashOtherValue>;
using ClashOptions = std::map<std::string, ClashOptionValue>;

// What the engine configuration carries for a plugin.
struct EnginePlugin {
    std::string name;
    std::string options;  // option text as written by formatArguments
    friend bool operator==(const EnginePlugin&, const EnginePlugin&) = default;
};

namespace PluginCodec {

using Arguments = std::map<std::string, std::string>;

struct KcptunNumber {
    std::string_view name;
    std::int64_t minimum;
    std::int64_t maximum;
};

// Process-wide constant tables, built once (safe under concurrent first use).
const std::set<std::string, std::less<>>& kcptunCrypts();
const std::set<std::string, std::less<>>& kcptunModes();
const std::vector<KcptunNumber>& kcptunNumbers();
const std::set<std::string, std::less<>>& kcptunIgnored();

// Plugin text of an "ss://" link (already percent-decoded): "<name>;<options>".
PluginParseResult parse(std::string_view sip002);
// Clash "plugin" value as written and its "plugin-opts" map (empty when absent). Text values
// whose lower-cased form is "true"/"false" count as booleans; for an on/off flag ("tls" of
// v2ray-plugin, "nocomp" and "acknodelay" of kcptun) the text or integer "0"/"1" does too,
// so "0" and "false" turn a flag off.
PluginParseResult parse(std::string_view clashName, const ClashOptions& options);
// The shared core: plugin name and argument map to the stored form.
PluginParseResult normalize(std::string_view name, Arguments arguments);

// Option text ("k=v;flag;...", "\" escapes the next character) to an argument map.
Arguments parseArguments(std::string_view text);
// Sorted keys, "\", ";" and "=" escaped; never fails.
std::string formatArguments(const Arguments& options);

// Throws ClientCoreError(invalidProfile) unless `plugin` is exactly in normalised form.
void validate(const ShadowsocksPlugin& plugin);
// Engine plugin name and option text; gost-plugin goes to the engine as v2ray-plugin in
// websocket mode. Throws ClientCoreError(unsupportedOptions) for an unknown stored name.
EnginePlugin kernel(const ShadowsocksPlugin& plugin, std::string_view serverHost,
                    const std::optional<std::string>& secret);

}  // namespace PluginCodec
}  // namespace clientcore
