/*
 * Builds the message table once, on first use, and looks texts up in it for the current language.
 * The table lives in a function static, so threads that race on the first use wait for one
 * construction.
 */
#include "Platform/AppMessages.h"

#include "clientcore/support/Json.h"

namespace tavorin {
namespace detail {
extern const char* const appStringTable;
}  // namespace detail

const clientcore::MessageTable& appMessageTable() {
    static const clientcore::MessageTable table = [] {
        try {
            // An exception of another type leaves the static unset, and the next call tries again.
            return clientcore::MessageTable(detail::appStringTable);
        } catch (const clientcore::json::JsonError&) {
            // A broken compiled-in table must not take messages down: show the keys.
            return clientcore::MessageTable("{}");
        }
    }();
    return table;
}

std::string interfaceLanguage() {
    std::string language = clientcore::currentLanguage();
    return !language.empty() && appMessageTable().translates(language) ? language : "zh_CN";
}

std::string localized(std::string_view key, std::initializer_list<std::string_view> args) {
    return clientcore::formatMessage(appMessageTable().lookup(key, clientcore::currentLanguage()), args);
}

}  // namespace tavorin
