/*
 * Checks a plugin's arguments and rewrites them in one canonical form. normalize resolves the name
 * to a kind, loads the arguments into a Normalizer and runs that plugin's rule function, which
 * takes, checks and stores options and fills in defaults. finish must come last, since it refuses
 * whatever no rule took. A kcptun key is returned apart from the options as the secret.
 * Normalising a result again must give the same options, because validate compares the two.
 */
#include <string>

#include "clientcore/Plugins.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Messages.h"
#include "clientcore/support/Unicode.h"
#include "plugins/PluginsKinds.h"
#include "plugins/PluginsText.h"

namespace clientcore {
namespace plugins {

// Several spellings share one kind: " Simple-Obfs " and "obfs" both give simpleObfs. normalize
// then writes its own fixed name, so aliases do not survive into the result.
std::optional<PluginKind> pluginKind(std::string_view name) {
    const std::string key = unicode::lowercased(trimSpaces(name));
    if (key == "obfs-local" || key == "simple-obfs" || key == "obfs") return PluginKind::simpleObfs;
    if (key == "v2ray-plugin" || key == "v2ray") return PluginKind::v2ray;
    if (key == "gost-plugin" || key == "gost") return PluginKind::gost;
    if (key == "kcptun") return PluginKind::kcptun;
    if (key == "ck-client" || key == "cloak") return PluginKind::cloak;
    return std::nullopt;
}

}  // namespace plugins

namespace PluginCodec {
namespace {

using plugins::PluginKind;

PluginError invalid(std::string detail) { return PluginError(PluginError::Case::invalid, std::move(detail)); }
PluginError unsupported(std::string text) {
    return PluginError(PluginError::Case::unsupported, std::move(text));
}

// One normalisation run: every step takes its options out of `arguments` and writes what it
// accepts into `options`; whatever is left at the end was not understood.
class Normalizer {
   public:
    explicit Normalizer(Arguments arguments) : arguments_(std::move(arguments)) {}

    // Reading an option also removes it, which is how finish can tell what was not understood. An
    // option with an empty value comes back as an empty string, distinct from nullopt for a
    // missing one.
    std::optional<std::string> take(const std::string& key) {
        const auto found = arguments_.find(key);
        if (found == arguments_.end()) return std::nullopt;
        std::string value = std::move(found->second);
        arguments_.erase(found);
        return value;
    }

    // An alias's value replaces the long name's, so the alias wins when both are given.
    void alias(const std::string& shortName, const std::string& longName) {
        if (auto value = take(shortName)) arguments_[longName] = std::move(*value);
    }

    // Only presence counts: "tls=0" is on just like a bare "tls".
    bool flag(const std::string& key) { return take(key).has_value(); }

    void store(const std::string& key, std::string value) { options_[key] = std::move(value); }
    bool stored(const std::string& key) const { return options_.contains(key); }

    Arguments finish() {
        if (!arguments_.empty()) {
            std::string left;
            for (const auto& entry : arguments_) {
                if (!left.empty()) left += ',';
                left += entry.first;
            }
            throw invalid(localized("不支持的参数 %@", {left}));
        }
        // A member is not moved implicitly on return. The normalizer is spent after this, so
        // finish may be called only once.
        return std::move(options_);
    }

   private:
    Arguments arguments_;
    Arguments options_;
};

// Empty counts as absent. Validation::domain takes letters of either case, so the value is
// checked and kept exactly as written; a non-ASCII host is refused, never case-folded into one.
std::optional<std::string> hostRule(std::optional<std::string> value) {
    if (!value || value->empty()) return std::nullopt;
    if (!Validation::domain(*value) && !Validation::ipBits(*value))
        throw invalid(localized("主机名 %@", {*value}));
    return value;
}

// Unlike an empty host, an empty path is an error rather than absent. Only visible ASCII is
// allowed, so "/a b" is refused while "/a%20b" passes.
std::optional<std::string> pathRule(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    bool valid = !value->empty() && value->front() == '/' && value->size() <= 256;
    for (const unsigned char c : *value) valid = valid && c >= 0x21 && c <= 0x7E;
    if (!valid) throw invalid(localized("路径 %@", {*value}));
    return value;
}

// Plain decimal within [minimum, maximum]; `detail` names the bad value.
std::string integerRule(const std::string& name, const std::string& value, std::int64_t minimum,
                        std::int64_t maximum) {
    const auto number = plugins::decimalInteger(value);
    if (!number || *number < minimum || *number > maximum) throw invalid(name + "=" + value);
    // Writing the parsed number back drops a plus sign and leading zeros: "+0128" is stored as
    // "128", so equal settings compare equal.
    return std::to_string(*number);
}

void simpleObfs(Normalizer& n) {
    const std::string obfs = n.take("obfs").value_or("http");
    if (obfs != "http" && obfs != "tls") throw invalid("obfs=" + obfs);
    n.store("obfs", obfs);
    if (auto host = hostRule(n.take("obfs-host"))) n.store("obfs-host", std::move(*host));
}

void v2ray(Normalizer& n) {
    const std::string mode = n.take("mode").value_or("websocket");
    if (mode != "websocket" && mode != "quic")
        throw unsupported(localized("暂不支持 v2ray-plugin %@ 模式。", {mode}));
    n.store("mode", mode);
    if (n.flag("tls")) n.store("tls", "");
    if (auto host = hostRule(n.take("host"))) n.store("host", std::move(*host));
    if (auto path = pathRule(n.take("path"))) n.store("path", std::move(*path));
    if (auto mux = n.take("mux")) n.store("mux", integerRule("mux", *mux, 0, 1024));
    // Taken and dropped, so that finish does not refuse it.
    n.take("loglevel");
    const bool cert = n.flag("cert");
    const bool certRaw = n.flag("certRaw");
    if (cert || certRaw) throw unsupported(localized("暂不支持自定义证书的 v2ray-plugin 插件。"));
    // QUIC always runs over TLS.
    if (mode == "quic" && !n.stored("tls")) n.store("tls", "");
}

// The result has a single "host" for both "host" and "serverName": either one alone fills it, and
// two must match exactly, letter case included. With neither, no host is stored and kernel falls
// back to the server host. The path is always stored, "/" by default.
void gost(Normalizer& n) {
    const std::string mode = n.take("mode").value_or("ws");
    if (mode != "ws" && mode != "wss") throw unsupported(localized("暂不支持 gost %@ 模式。", {mode}));
    n.store("mode", mode);
    auto host = hostRule(n.take("host"));
    auto serverName = hostRule(n.take("serverName"));
    if (host && serverName && *host != *serverName) {
        throw unsupported(localized("暂不支持 Host 与 serverName 不同的 gost 插件。"));
    }
    if (host || serverName) n.store("host", host ? *host : *serverName);
    n.store("path", pathRule(n.take("path")).value_or("/"));
    // A missing "mux" or "0" passes and is not stored, as kernel writes "mux" as "0" itself. Any
    // other text, even an empty one, is refused.
    if (auto mux = n.take("mux"); mux && *mux != "0")
        throw unsupported(localized("暂不支持多路复用的 gost 插件。"));
    if (n.flag("insecure")) throw unsupported(localized("暂不支持跳过证书验证的插件。"));
    n.take("nocomp");
}

// Returns the key instead of storing it, so the secret stays out of the plugin's options; kernel
// adds it back when it builds the engine's arguments. An empty key counts as none.
std::optional<std::string> kcptun(Normalizer& n) {
    std::optional<std::string> secret = n.take("key");
    if (secret && secret->empty()) secret.reset();
    // Option names are case-sensitive, so both spellings have to be taken.
    const bool qppUpper = n.flag("QPP");
    const bool qppLower = n.flag("qpp");
    if (qppUpper || qppLower) throw unsupported(localized("暂不支持开启 QPP 的 kcptun 插件。"));
    const std::string crypt = n.take("crypt").value_or("aes");
    if (!kcptunCrypts().contains(crypt))
        throw unsupported(localized("暂不支持 kcptun %@ 加密方式。", {crypt}));
    n.store("crypt", crypt);
    const std::string mode = n.take("mode").value_or("fast");
    if (!kcptunModes().contains(mode)) throw unsupported(localized("暂不支持 kcptun %@ 模式。", {mode}));
    n.store("mode", mode);
    // The aliases must be resolved before the loop, which knows only the long names: "ds=10"
    // becomes "datashard=10" and then gets the 0 to 255 check. Numbers that are not given stay
    // absent; no default is stored for them.
    n.alias("ds", "datashard");
    n.alias("ps", "parityshard");
    for (const KcptunNumber& number : kcptunNumbers()) {
        const std::string name(number.name);
        if (auto value = n.take(name))
            n.store(name, integerRule(name, *value, number.minimum, number.maximum));
    }
    if (n.flag("nocomp")) n.store("nocomp", "");
    if (n.flag("acknodelay")) n.store("acknodelay", "");
    for (const std::string& ignored : kcptunIgnored()) n.take(ignored);
    return secret;
}

}  // namespace

// The result's name comes from the kind, while an unknown name is reported as it was written. Any
// failed rule throws, so a partly filled result never reaches the caller.
PluginParseResult normalize(std::string_view name, Arguments arguments) {
    const auto kind = plugins::pluginKind(name);
    if (!kind) throw PluginError::unsupportedPlugin(name);
    Normalizer n(std::move(arguments));
    PluginParseResult result;
    switch (*kind) {
        case PluginKind::simpleObfs:
            result.plugin.name = "obfs-local";
            simpleObfs(n);
            break;
        case PluginKind::v2ray:
            result.plugin.name = "v2ray-plugin";
            v2ray(n);
            break;
        case PluginKind::gost:
            result.plugin.name = "gost-plugin";
            gost(n);
            break;
        case PluginKind::kcptun:
            result.plugin.name = "kcptun";
            result.secret = kcptun(n);
            break;
        case PluginKind::cloak:
            // The name is recognised only to be refused under a readable name; its arguments are
            // not examined.
            throw PluginError::unsupportedPlugin("Cloak");
    }
    result.plugin.options = n.finish();
    return result;
}

}  // namespace PluginCodec
}  // namespace clientcore
