/*
 * Localizes the text of the case for the exception's message and keeps the case, so that a handler
 * can tell the refusals apart.
 */
#include "Tunnel/ShortcutError.h"

#include "Platform/AppMessages.h"

namespace tavorin {

ShortcutError::ShortcutError(Case errorCase) : Error(localized(messageKey(errorCase))), case_(errorCase) {}

std::string_view ShortcutError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::firstRun:
            return "请先打开 Pellux，阅读隐私说明并手动连接一次。";
        case Case::noSelection:
            return noSelectedNodeKey;
    }
    return {};
}

}  // namespace tavorin
