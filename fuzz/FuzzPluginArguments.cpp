// Plugin option text: reading never throws anything but PluginError, and what is read comes
// back unchanged after writing and reading again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clientcore/Plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace clientcore;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PluginCodec::Arguments arguments;
    try {
        arguments = PluginCodec::parseArguments(text);
    } catch (const PluginError&) {
        return 0;
    }
    for (const auto& entry : arguments) {
        if (entry.first.empty()) std::abort();
    }
    try {
        if (PluginCodec::parseArguments(PluginCodec::formatArguments(arguments)) != arguments) std::abort();
    } catch (const PluginError&) {
        std::abort();
    }
    return 0;
}
