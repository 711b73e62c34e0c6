/*
 * Checks PluginCodec, which turns plugin text or Clash option maps into a normalised
 * ShadowsocksPlugin plus an optional secret, and turns such a plugin into the name and option text
 * for an engine. The tests are largely tables of input and expected result; refusals go through
 * caught() or coreErrorCase(), which turn a thrown error into a value to compare. PluginError
 * expectations cover both case and text, so changing a message or the order of checks breaks rows
 * here. One table of accepted texts feeds both the parse and the validate tests, tying the two
 * operations together. The expected messages are Chinese, so the locale is set before the first
 * test runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "clientcore/Plugins.h"

namespace clientcore {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of PluginError; elsewhere a failed comparison would not use it. It prints text(), the bare
// detail, not the wrapped message(): invalid("a") shows as invalid(a).
void PrintTo(const PluginError& error, std::ostream* out) {
    *out << (error.errorCase() == PluginError::Case::invalid ? "invalid(" : "unsupported(") << error.text()
         << ")";
}
}  // namespace clientcore

using namespace clientcore;
using Options = PluginCodec::Arguments;

namespace {

// The expected texts below are the Chinese originals.
class ChineseMessages : public ::testing::Environment {
   public:
    // The last argument, 1, overwrites an LC_ALL inherited from the shell, so the expected texts
    // do not depend on the machine's language.
    void SetUp() override { setenv("LC_ALL", "zh_CN.UTF-8", 1); }
};
// Initialising this constant registers the environment before main() starts the tests. GoogleTest
// takes ownership and deletes the object, so nothing here may delete it.
const auto* const chineseMessages = ::testing::AddGlobalTestEnvironment(new ChineseMessages);

// Returns a copy of the PluginError that the action throws, so a test can compare it as a value.
// An exception of an unrelated type passes through and GoogleTest reports it as a test failure.
PluginError caught(const std::function<void()>& action) {
    try {
        action();
    } catch (const PluginError& error) {
        return error;
    }
    // ADD_FAILURE records the failure and carries on. FAIL() could not be used here because it
    // returns void, and this function has to return a value.
    ADD_FAILURE() << "no PluginError";
    return PluginError(PluginError::Case::unsupported, "<none>");
}

// Takes just the detail; message() puts the "插件参数无效：" prefix in front of it.
PluginError invalid(std::string detail) { return PluginError(PluginError::Case::invalid, std::move(detail)); }
// Takes the complete sentence, which message() returns unchanged.
PluginError unsupported(std::string text) {
    return PluginError(PluginError::Case::unsupported, std::move(text));
}

// The ClientCoreError counterpart of caught(), used for validate() and kernel(). It returns the
// case alone, so those tests do not pin the wording.
ClientCoreError::Case coreErrorCase(const std::function<void()>& action) {
    try {
        action();
    } catch (const ClientCoreError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no ClientCoreError";
    // No test here expects invalidURL, so the comparison in the caller fails as well.
    return ClientCoreError::Case::invalidURL;
}

// ---- Error texts

TEST(PluginErrorTest, MessagesWrapInvalidDetailAndKeepInsertedTextLiteral) {
    EXPECT_EQ(invalid("主机名 a_b").message(), "插件参数无效：主机名 a_b");
    EXPECT_EQ(unsupported("暂不支持 gost tls 模式。").message(), "暂不支持 gost tls 模式。");
    // A name holding a placeholder is inserted as typed, not expanded again.
    const PluginError error = PluginError::unsupportedPlugin("x%@%lld");
    EXPECT_EQ(error.errorCase(), PluginError::Case::unsupported);
    EXPECT_EQ(error.message(), "暂不支持 x%@%lld 插件。");
    EXPECT_EQ(invalid("%@").message(), "插件参数无效：%@");
    // The same rule seen through parse(): the typed mode "%@" lands literally in the message. The
    // trailing x is not reported because the mode is refused first.
    EXPECT_EQ(caught([] { PluginCodec::parse("v2ray-plugin;mode=%@;x"); }),
              unsupported("暂不支持 v2ray-plugin %@ 模式。"));
    // Equality must look at both case and text; otherwise the refusal tables below could pass with
    // the wrong error.
    EXPECT_NE(invalid("a"), unsupported("a"));
    EXPECT_NE(invalid("a"), invalid("b"));
}

// ---- Argument text

TEST(PluginArgumentsTest, ReadsEntriesEscapesAndFlags) {
    struct Case {
        std::string text;
        Options expected;
    };
    const std::vector<Case> cases{
        {"", {}},
        {";", {}},
        {" ; \t;;", {}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a\\;b=c", {{"a;b", "c"}}},
        {"a;;b", {{"a", ""}, {"b", ""}}},
        {"a=;b", {{"a", ""}, {"b", ""}}},
        {" a \t= b ", {{"a", " b "}}},
        {"\xE3\x80\x80"
         "a\xC2\xA0=1",
         {{"a", "1"}}},             // ideographic and no-break spaces trimmed
        {"\na=1", {{"\na", "1"}}},  // a line break is not trimmed
        {"a=x\\=y\\\\;b=\\;", {{"a", "x=y\\"}, {"b", ";"}}},
        {"a;A", {{"a", ""}, {"A", ""}}},
        {"k=\xFF\xFE", {{"k", "\xFF\xFE"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PluginCodec::parseArguments(c.text), c.expected) << c.text;
    }
}

TEST(PluginArgumentsTest, RefusesDanglingEscapeMissingKeyAndRepeats) {
    struct Case {
        std::string text;
        PluginError expected;
    };
    // Repeats are found after trimming, so "\t a\t" and "a" collide. An entry of blanks around an
    // equals sign has a missing name, unlike a wholly blank entry, which is skipped. In "=v;a\"
    // the first entry is already refused at its semicolon, before the dangling escape is reached.
    const std::vector<Case> cases{
        {"a=1\\", invalid("参数以转义符结尾")}, {"\\", invalid("参数以转义符结尾")},
        {"=v", invalid("缺少参数名")},          {"a=1; =", invalid("缺少参数名")},
        {"a;a=1", invalid("重复的参数 a")},     {"\t a\t=1;a=2", invalid("重复的参数 a")},
        {"=v;a\\", invalid("缺少参数名")},      // the first failing entry decides
        {"=v\\", invalid("参数以转义符结尾")},  // the end is checked before the last entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caught([&] { PluginCodec::parseArguments(c.text); }), c.expected) << c.text;
    }
}

TEST(PluginArgumentsTest, FormatsSortedAndEscapedAndReadsBack) {
    EXPECT_EQ(PluginCodec::formatArguments({}), "");
    // Output is ordered by key whatever order the map was written in, and an empty value is
    // written as a bare key without an equals sign.
    EXPECT_EQ(PluginCodec::formatArguments({{"b", ""}, {"a", "x;y"}}), "a=x\\;y;b");
    EXPECT_EQ(PluginCodec::formatArguments({{"k=\\", "v\\;="}}), "k\\=\\\\=v\\\\\\;\\=");
    // Parsing must undo formatting. The blanks in " spaced " survive because parsing trims keys
    // but not values.
    const std::vector<Options> maps{
        {{"a", "x;y"}, {"b", ""}},
        {{"k=\\;", "=;\\"}, {"z", " spaced "}, {"flag", ""}},
        {{"\xE4\xB8\xAD", "\xE6\x96\x87"}},
    };
    for (const Options& map : maps) {
        EXPECT_EQ(PluginCodec::parseArguments(PluginCodec::formatArguments(map)), map);
    }
}

// ---- SIP002 texts and normalisation

struct Accepted {
    std::string text;
    // The canonical name, which can differ from the alias typed in text.
    std::string name;
    // The complete normalised map, with defaults filled in and ignored options gone.
    Options options;
    // The kcptun key, which is taken out of the options. It stays nullopt when the key is absent
    // or empty, as in "kcptun;key=".
    std::optional<std::string> secret = std::nullopt;
};

// Plugin names are matched without regard to case or outer blanks, so " Simple-OBFS " becomes
// obfs-local. Missing options get defaults: obfs=http, mode=websocket for v2ray-plugin, mode=ws
// and path=/ for gost-plugin, crypt=aes and mode=fast for kcptun. A flag counts by its presence in
// this text form, so tls=false still switches tls on.
std::vector<Accepted> acceptedTexts() {
    // With the slash this is 256 bytes, the longest path accepted; the refusal table holds the
    // same path with one byte more.
    const std::string path256 = "/" + std::string(255, 'p');
    // Numbers are rewritten as plain decimal: +08 becomes 8 and -0 becomes 0. Short names win over
    // long ones: ds=5 beats datashard=7, and ps=+3 is used although parityshard=x is no number.
    // For gost, serverName is folded into host. The quic mode adds tls. Options such as loglevel,
    // pprof, conn and log are accepted but dropped, so their values are not checked: pprof=x
    // passes.
    return {
        {"obfs-local", "obfs-local", {{"obfs", "http"}}},
        {" Simple-OBFS ;obfs=tls", "obfs-local", {{"obfs", "tls"}}},
        {"obfs-local;obfs-host=", "obfs-local", {{"obfs", "http"}}},
        {"obfs;obfs-host=CDN.Example.COM",
         "obfs-local",
         {{"obfs", "http"}, {"obfs-host", "CDN.Example.COM"}}},
        {"obfs;obfs-host=2001:db8::1", "obfs-local", {{"obfs", "http"}, {"obfs-host", "2001:db8::1"}}},
        {"v2ray-plugin", "v2ray-plugin", {{"mode", "websocket"}}},
        {"v2ray-plugin;mode=quic", "v2ray-plugin", {{"mode", "quic"}, {"tls", ""}}},
        {"v2ray-plugin;tls=false", "v2ray-plugin", {{"mode", "websocket"}, {"tls", ""}}},
        {"v2ray-plugin;mux=+08", "v2ray-plugin", {{"mode", "websocket"}, {"mux", "8"}}},
        {"v2ray-plugin;mux=-0", "v2ray-plugin", {{"mode", "websocket"}, {"mux", "0"}}},
        {"V2RAY;host=192.0.2.1;path=/ws?ed=2048;loglevel=debug",
         "v2ray-plugin",
         {{"host", "192.0.2.1"}, {"mode", "websocket"}, {"path", "/ws?ed=2048"}}},
        {"v2ray-plugin;path=" + path256, "v2ray-plugin", {{"mode", "websocket"}, {"path", path256}}},
        {"gost", "gost-plugin", {{"mode", "ws"}, {"path", "/"}}},
        {"gost;mux=0;nocomp", "gost-plugin", {{"mode", "ws"}, {"path", "/"}}},
        {"gost-plugin;mode=wss;serverName=a.example;path=/g",
         "gost-plugin",
         {{"host", "a.example"}, {"mode", "wss"}, {"path", "/g"}}},
        {"gost;host=a.example;serverName=a.example",
         "gost-plugin",
         {{"host", "a.example"}, {"mode", "ws"}, {"path", "/"}}},
        {"kcptun", "kcptun", {{"crypt", "aes"}, {"mode", "fast"}}},
        {"kcptun;ds=5;datashard=7", "kcptun", {{"crypt", "aes"}, {"datashard", "5"}, {"mode", "fast"}}},
        {"kcptun;ps=+3;parityshard=x", "kcptun", {{"crypt", "aes"}, {"mode", "fast"}, {"parityshard", "3"}}},
        {"kcptun;nocomp=false;acknodelay=0",
         "kcptun",
         {{"acknodelay", ""}, {"crypt", "aes"}, {"mode", "fast"}, {"nocomp", ""}}},
        {"kcptun;pprof=x;conn=4;log=/tmp/k", "kcptun", {{"crypt", "aes"}, {"mode", "fast"}}},
        {"kcptun;key=", "kcptun", {{"crypt", "aes"}, {"mode", "fast"}}},
        {"kcptun;key=s3cr=t;crypt=none;mode=fast3;mtu=576",
         "kcptun",
         {{"crypt", "none"}, {"mode", "fast3"}, {"mtu", "576"}},
         "s3cr=t"},
    };
}

TEST(PluginSip002Test, NormalisesAcceptedPlugins) {
    for (const Accepted& a : acceptedTexts()) {
        const PluginParseResult result = PluginCodec::parse(a.text);
        EXPECT_EQ(result.plugin, ShadowsocksPlugin(a.name, a.options)) << a.text;
        // Compares the map directly, so the check does not rest on how ShadowsocksPlugin defines
        // equality.
        EXPECT_EQ(result.plugin.options, a.options) << a.text;
        EXPECT_EQ(result.secret, a.secret) << a.text;
    }
}

// Rows with two faults fix the order of the checks. A bad mode is reported before a bad mux, a bad
// host before a bad path, and QPP before a bad crypt. Reordering the checks in the parser changes
// which message the user sees.
TEST(PluginSip002Test, RefusesWithTheFirstFailingStep) {
    struct Case {
        std::string text;
        PluginError expected;
    };
    // The plugin name ends at the first semicolon even after a backslash, so "obfs\;x" names the
    // plugin obfs\, and a refused name is quoted with its blanks. Option values are case-sensitive
    // and untrimmed: QUIC and "mux= 1" fail. A number too large for 64 bits gives the ordinary mux
    // error. Unknown options are collected and sorted, so foo=1;bar reports bar,foo. A bad ds is
    // reported under its long name, as datashard=256.
    const std::vector<Case> cases{
        {"cloak;uid=x", unsupported("暂不支持 Cloak 插件。")},
        {"ck-client", unsupported("暂不支持 Cloak 插件。")},
        {" Foo ;x=1", unsupported("暂不支持  Foo  插件。")},
        {"obfs\\;x", unsupported("暂不支持 obfs\\ 插件。")},
        {"", unsupported("暂不支持  插件。")},
        {"obfs-local;a\\", invalid("参数以转义符结尾")},
        {"obfs-local;obfs=TLS", invalid("obfs=TLS")},
        {"obfs-local;obfs-host=bad_host", invalid("主机名 bad_host")},
        {"obfs;obfs-host=[::1]", invalid("主机名 [::1]")},
        {"obfs;obfs-host=a.example.", invalid("主机名 a.example.")},
        // KELVIN SIGN lower-cases to "k" but is no ASCII letter: not a host name.
        {"obfs;obfs-host=\xE2\x84\xAA.example", invalid("主机名 \xE2\x84\xAA.example")},
        {"obfs;foo=1;bar", invalid("不支持的参数 bar,foo")},
        {"v2ray-plugin;mode=grpc;mux=x", unsupported("暂不支持 v2ray-plugin grpc 模式。")},
        {"v2ray-plugin;mode=QUIC", unsupported("暂不支持 v2ray-plugin QUIC 模式。")},
        {"v2ray-plugin;mux=1025", invalid("mux=1025")},
        {"v2ray-plugin;mux", invalid("mux=")},
        {"v2ray-plugin;mux=-1", invalid("mux=-1")},
        {"v2ray-plugin;mux= 1", invalid("mux= 1")},
        {"v2ray-plugin;mux=+", invalid("mux=+")},
        {"v2ray-plugin;mux=99999999999999999999", invalid("mux=99999999999999999999")},
        {"v2ray-plugin;path=", invalid("路径 ")},
        {"v2ray-plugin;path=ws", invalid("路径 ws")},
        {"v2ray-plugin;path=/a b", invalid("路径 /a b")},
        {"v2ray-plugin;path=/\xC3\xA9", invalid("路径 /\xC3\xA9")},
        {"v2ray-plugin;path=/" + std::string(256, 'p'), invalid("路径 /" + std::string(256, 'p'))},
        {"v2ray-plugin;host=a b;path=x", invalid("主机名 a b")},
        {"v2ray-plugin;certRaw=x", unsupported("暂不支持自定义证书的 v2ray-plugin 插件。")},
        {"v2ray-plugin;cert=/c.pem", unsupported("暂不支持自定义证书的 v2ray-plugin 插件。")},
        {"v2ray-plugin;extra;fast", invalid("不支持的参数 extra,fast")},
        {"gost;mode=tls", unsupported("暂不支持 gost tls 模式。")},
        {"gost;host=A.example;serverName=a.example",
         unsupported("暂不支持 Host 与 serverName 不同的 gost 插件。")},
        {"gost;mux=1", unsupported("暂不支持多路复用的 gost 插件。")},
        {"gost;mux", unsupported("暂不支持多路复用的 gost 插件。")},
        {"gost;insecure=false", unsupported("暂不支持跳过证书验证的插件。")},
        {"kcptun;QPP", unsupported("暂不支持开启 QPP 的 kcptun 插件。")},
        {"kcptun;qpp=0;crypt=bad", unsupported("暂不支持开启 QPP 的 kcptun 插件。")},
        {"kcptun;crypt=salsa20", unsupported("暂不支持 kcptun salsa20 加密方式。")},
        {"kcptun;mode=turbo", unsupported("暂不支持 kcptun turbo 模式。")},
        {"kcptun;mtu=1501", invalid("mtu=1501")},
        {"kcptun;ds=256;datashard=1", invalid("datashard=256")},
        {"kcptun;keepalive=", invalid("keepalive=")},
        {"kcptun;nodelay=1", invalid("不支持的参数 nodelay")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caught([&] { PluginCodec::parse(c.text); }), c.expected) << c.text;
    }
}

TEST(PluginSip002Test, KcptunRangesAreInclusive) {
    // A second copy of the limits, kept apart from the codec's own table, so changing a limit
    // there fails here until both agree.
    const std::vector<PluginCodec::KcptunNumber> ranges{
        {"mtu", 576, 1500},          {"sndwnd", 1, 4096},
        {"rcvwnd", 1, 4096},         {"datashard", 0, 255},
        {"parityshard", 0, 255},     {"dscp", 0, 63},
        {"sockbuf", 65536, 4194304}, {"smuxver", 1, 2},
        {"smuxbuf", 65536, 4194304}, {"streambuf", 65536, 4194304},
        {"framesize", 1024, 65535},  {"keepalive", 1, 600}};
    // The loop covers just the rows listed here, so a range added to the codec would go untested
    // without this size check.
    ASSERT_EQ(PluginCodec::kcptunNumbers().size(), ranges.size());
    for (const auto& range : ranges) {
        const std::string name(range.name);
        // Both limits themselves must be accepted and come back as the same decimal text.
        for (const std::int64_t inside : {range.minimum, range.maximum}) {
            const auto result = PluginCodec::parse("kcptun;" + name + "=" + std::to_string(inside));
            EXPECT_EQ(result.plugin.options.at(name), std::to_string(inside));
        }
        // One step outside either limit is refused with the value as typed. For datashard the
        // lower step is 0 - 1, so the text is datashard=-1.
        for (const std::int64_t outside : {range.minimum - 1, range.maximum + 1}) {
            const std::string text = name + "=" + std::to_string(outside);
            EXPECT_EQ(caught([&] { PluginCodec::parse("kcptun;" + text); }), invalid(text));
        }
    }
    // Names must come back unchanged. The aes row proves little by itself, since aes is also the
    // default; the other rows show that the given value is kept.
    for (const char* crypt : {"aes", "aes-128", "aes-128-gcm", "aes-192", "blowfish", "twofish", "3des",
                              "tea", "xtea", "xor", "none", "null"}) {
        EXPECT_EQ(PluginCodec::parse(std::string("kcptun;crypt=") + crypt).plugin.options.at("crypt"), crypt);
    }
    for (const char* mode : {"normal", "fast", "fast2", "fast3"}) {
        EXPECT_EQ(PluginCodec::parse(std::string("kcptun;mode=") + mode).plugin.options.at("mode"), mode);
    }
    // All of these options are accepted and discarded, so the two entries left are the defaults
    // crypt and mode.
    EXPECT_EQ(PluginCodec::parse("kcptun;conn=1;autoexpire=1;scavengettl=1;quiet;ratelimit=1;closewait=1;"
                                 "snmplog=x;snmpperiod=1;log=x;pprof")
                  .plugin.options.size(),
              2u);
}

TEST(PluginSip002Test, KcptunKeyNeverAppearsInAMessage) {
    // The tails make parsing fail for different reasons once a key is present, including a
    // repeated key, where the message may name the option but not its value.
    for (const std::string tail : {";crypt=bad", ";mode=bad", ";mtu=1", ";QPP", ";unknown=1", ";key=again"}) {
        // If parsing threw nothing, caught() would record a failure, so the absence check below
        // cannot pass unnoticed on its placeholder.
        const PluginError error = caught([&] { PluginCodec::parse("kcptun;key=Sekr1tValue" + tail); });
        EXPECT_EQ(error.message().find("Sekr1tValue"), std::string::npos) << error.message();
    }
}

// ---- Stored plugins

TEST(PluginValidateTest, AcceptsNormalisedFormOnly) {
    for (const Accepted& a : acceptedTexts()) {
        // Whatever parse() produces must pass validate(); a new normalisation rule has to be added
        // to both.
        EXPECT_NO_THROW(PluginCodec::validate(PluginCodec::parse(a.text).plugin)) << a.text;
    }
    // validate() does not repair its input: a missing default, an alias or a number such as 08 is
    // refused, not normalised. For kcptun the mere presence of key is refused, even when empty,
    // because the secret travels outside the options.
    const std::vector<ShadowsocksPlugin> refused{
        {"gost-plugin", {{"mode", "ws"}}},          // default path missing
        {"gost", {{"mode", "ws"}, {"path", "/"}}},  // alias name
        {"gost-plugin", {{"mode", "ws"}, {"path", "/"}, {"x", ""}}},
        {"simple-obfs", {{"obfs", "http"}}},
        {"obfs-local", {}},                                        // default obfs missing
        {"v2ray-plugin", {{"mode", "websocket"}, {"mux", "08"}}},  // not plain decimal
        {"v2ray-plugin", {{"mode", "quic"}}},                      // tls implied by quic
        {"kcptun", {{"crypt", "aes"}, {"mode", "fast"}, {"key", "secret"}}},
        {"kcptun", {{"crypt", "aes"}, {"mode", "fast"}, {"key", ""}}},
        {"kcptun", {{"crypt", "aes"}, {"mode", "fast"}, {"pprof", ""}}},  // dropped on import
        {"cloak", {}},
        {"unknown", {}},
    };
    for (const ShadowsocksPlugin& plugin : refused) {
        // Even a plugin unknown to the codec gives invalidProfile here, whereas kernel() answers
        // cloak with unsupportedOptions.
        EXPECT_EQ(coreErrorCase([&] { PluginCodec::validate(plugin); }),
                  ClientCoreError::Case::invalidProfile)
            << plugin.name << " " << PluginCodec::formatArguments(plugin.options);
    }
}

TEST(PluginKernelTest, GivesEngineNamesAndOptionText) {
    struct Case {
        ShadowsocksPlugin plugin;
        // Passed separately because the stored options may not contain the key.
        std::optional<std::string> secret;
        EnginePlugin expected;
    };
    const std::vector<Case> cases{
        {{"gost-plugin", {{"mode", "wss"}, {"path", "/ws"}}},
         std::nullopt,
         {"v2ray-plugin", "host=192.0.2.10;mode=websocket;mux=0;path=/ws;tls"}},
        {{"gost-plugin", {{"host", "cdn.example"}, {"mode", "ws"}, {"path", "/"}}},
         "ignored",
         {"v2ray-plugin", "host=cdn.example;mode=websocket;mux=0;path=/"}},
        {{"obfs-local", {{"obfs", "tls"}, {"obfs-host", "a.example"}}},
         std::nullopt,
         {"obfs-local", "obfs=tls;obfs-host=a.example"}},
        {{"v2ray-plugin", {{"mode", "quic"}, {"tls", ""}, {"path", "/a=b"}}},
         std::nullopt,
         {"v2ray-plugin", "mode=quic;path=/a\\=b;tls"}},
        {{"kcptun", {{"crypt", "aes"}, {"mode", "fast"}, {"mtu", "1400"}}},
         "k;y=\\",
         {"kcptun", "crypt=aes;key=k\\;y\\=\\\\;mode=fast;mtu=1400"}},
        {{"kcptun", {{"crypt", "aes"}, {"mode", "fast"}}}, std::nullopt, {"kcptun", "crypt=aes;mode=fast"}},
        {{"kcptun", {{"crypt", "aes"}, {"mode", "fast"}}}, "", {"kcptun", "crypt=aes;mode=fast"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PluginCodec::kernel(c.plugin, "192.0.2.10", c.secret), c.expected) << c.expected.options;
    }
    EXPECT_EQ(coreErrorCase([] {
                  PluginCodec::kernel({"cloak", {}}, "h", std::nullopt);
              }),
              ClientCoreError::Case::unsupportedOptions);
    // The alias gost is accepted by parse() but not here; kernel() expects the canonical name.
    EXPECT_EQ(coreErrorCase([] {
                  PluginCodec::kernel({"gost", {}}, "h", std::nullopt);
              }),
              ClientCoreError::Case::unsupportedOptions);
}

// ---- Clash entries

TEST(PluginClashTest, MapsEntriesByName) {
    struct Case {
        std::string name;
        // Values carry a type. The rows spell out std::string and std::int64_t so that the type
        // does not depend on how a literal converts.
        ClashOptions options;
        ShadowsocksPlugin expected;
        std::optional<std::string> secret = std::nullopt;
    };
    // For obfs, mode becomes obfs and host becomes obfs-host. For v2ray-plugin a boolean mux
    // becomes 1 or 0, while an integer keeps its value. Flags follow their value here, unlike in
    // the text form: tls set to false, 0 or "FALSE" is left out, and true or "1" is stored as an
    // empty value. A false skip-cert-verify or insecure is likewise accepted and dropped.
    const std::vector<Case> cases{
        {"obfs",
         {{"mode", std::string("tls")}, {"host", std::string("a.example")}},
         {"obfs-local", {{"obfs", "tls"}, {"obfs-host", "a.example"}}}},
        {"obfs", {}, {"obfs-local", {{"obfs", "http"}}}},
        {"obfs", {{"skip-cert-verify", false}}, {"obfs-local", {{"obfs", "http"}}}},
        {"v2ray-plugin",
         {{"mode", std::string("websocket")}, {"mux", true}},
         {"v2ray-plugin", {{"mode", "websocket"}, {"mux", "1"}}}},
        {"v2ray-plugin",
         {{"mux", false}, {"tls", false}},
         {"v2ray-plugin", {{"mode", "websocket"}, {"mux", "0"}}}},
        {"v2ray-plugin",
         {{"mux", std::int64_t{4}}, {"tls", true}, {"host", std::string("h.example")}},
         {"v2ray-plugin", {{"host", "h.example"}, {"mode", "websocket"}, {"mux", "4"}, {"tls", ""}}}},
        // Text flags as a YAML reader may hand them: "false", "FALSE" and "0" are off, "1" is on.
        {"v2ray-plugin", {{"tls", std::string("FALSE")}}, {"v2ray-plugin", {{"mode", "websocket"}}}},
        {"v2ray-plugin", {{"tls", std::string("0")}}, {"v2ray-plugin", {{"mode", "websocket"}}}},
        {"v2ray-plugin", {{"tls", std::int64_t{0}}}, {"v2ray-plugin", {{"mode", "websocket"}}}},
        {"v2ray-plugin", {{"tls", std::string("1")}}, {"v2ray-plugin", {{"mode", "websocket"}, {"tls", ""}}}},
        {"v2ray-plugin",
         {{"tls", std::string("True")}},
         {"v2ray-plugin", {{"mode", "websocket"}, {"tls", ""}}}},
        {"kcptun",
         {{"key", std::string("s")},
          {"mtu", std::int64_t{1400}},
          {"nocomp", std::string("0")},
          {"acknodelay", true},
          {"quiet", false}},
         {"kcptun", {{"acknodelay", ""}, {"crypt", "aes"}, {"mode", "fast"}, {"mtu", "1400"}}},
         "s"},
        {"kcptun",
         {{"nocomp", std::int64_t{1}}, {"dscp", std::int64_t{0}}},
         {"kcptun", {{"crypt", "aes"}, {"dscp", "0"}, {"mode", "fast"}, {"nocomp", ""}}}},
        {"gost-plugin",
         {{"mode", std::string("wss")}, {"mux", std::int64_t{0}}, {"insecure", false}},
         {"gost-plugin", {{"mode", "wss"}, {"path", "/"}}}},
    };
    for (const Case& c : cases) {
        const PluginParseResult result = PluginCodec::parse(c.name, c.options);
        EXPECT_EQ(result.plugin, c.expected)
            << c.name << " " << PluginCodec::formatArguments(result.plugin.options);
        EXPECT_EQ(result.plugin.options, c.expected.options) << c.name;
        // As in the text form, the kcptun key leaves the options and comes back as the secret.
        EXPECT_EQ(result.secret, c.secret) << c.name;
    }
}

TEST(PluginClashTest, RefusesUnknownOptionsAndValues) {
    struct Case {
        std::string name;
        ClashOptions options;
        PluginError expected;
    };
    // For obfs, unknown options are refused even when false, and listed in sorted order:
    // extra,tls. Option renaming needs the exact name, so "Obfs" keeps mode as it is and it is
    // then refused as unknown. For the alias v2ray a true mux becomes an empty value, hence
    // "mux=". With qpp false the kcptun row gets past the QPP check and fails on its crypt.
    const std::vector<Case> cases{
        {"obfs", {{"mode", std::string("tls")}, {"tls", true}}, invalid("obfs 不支持 tls")},
        {"obfs", {{"tls", false}, {"extra", std::int64_t{1}}}, invalid("obfs 不支持 extra,tls")},
        {"obfs", {{"skip-cert-verify", true}}, unsupported("暂不支持跳过证书验证的插件。")},
        {"v2ray-plugin", {{"opts", ClashOtherValue{}}}, invalid("不支持的参数 opts")},
        {"v2ray-plugin", {{"mode", std::string("grpc")}}, unsupported("暂不支持 v2ray-plugin grpc 模式。")},
        {"v2ray", {{"mux", true}}, invalid("mux=")},  // only the exact Clash name maps a boolean mux
        {"Obfs", {{"mode", std::string("tls")}}, invalid("不支持的参数 mode")},
        {"cloak", {{"uid", std::string("x")}}, unsupported("暂不支持 Cloak 插件。")},
        {"gost-plugin", {{"mux", true}}, unsupported("暂不支持多路复用的 gost 插件。")},
        {"kcptun",
         {{"qpp", false}, {"crypt", std::string("salsa20")}},
         unsupported("暂不支持 kcptun salsa20 加密方式。")},
        {"kcptun", {{"QPP", true}}, unsupported("暂不支持开启 QPP 的 kcptun 插件。")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caught([&] { PluginCodec::parse(c.name, c.options); }), c.expected) << c.name;
    }
}

}  // namespace
