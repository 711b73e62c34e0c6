/*
 * Builds plugin errors: the invalid case wraps its detail in a localized message, and other cases
 * show their text as given.
 */
#include "clientcore/Plugins.h"
#include "clientcore/support/Messages.h"

namespace clientcore {
namespace {

std::string messageFor(PluginError::Case errorCase, const std::string& text) {
    if (errorCase == PluginError::Case::invalid) return localized("插件参数无效：%@", {text});
    return text;
}

}  // namespace

// The base is initialised first, so messageFor reads text before it is moved into text_, which
// keeps the unwrapped detail.
PluginError::PluginError(Case errorCase, std::string text)
    : Error(messageFor(errorCase, text)), case_(errorCase), text_(std::move(text)) {}

PluginError PluginError::unsupportedPlugin(std::string_view name) {
    return PluginError(Case::unsupported, localized("暂不支持 %@ 插件。", {name}));
}

}  // namespace clientcore
