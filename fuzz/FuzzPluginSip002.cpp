// Share-link plugin text: only PluginError escapes, a normalised plugin passes the stored-form
// check, and its engine option text reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/Plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clientcore;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PluginParseResult result;
    try {
        result = PluginCodec::parse(text);
    } catch (const PluginError&) {
        return 0;
    }
    if (result.plugin.options.contains("key")) std::abort();
    try {
        PluginCodec::validate(result.plugin);
        const EnginePlugin engine = PluginCodec::kernel(result.plugin, "192.0.2.1", result.secret);
        const PluginCodec::Arguments options = PluginCodec::parseArguments(engine.options);
        if (result.secret && options.at("key") != *result.secret) std::abort();
    } catch (const Error&) {
        std::abort();
    }
    return 0;
}
