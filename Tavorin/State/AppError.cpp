/*
 * Maps each refusal to a message key, localized once as the error is built, and picks the text
 * shown for a caught exception.
 */
#include "State/AppError.h"

#include "Platform/AppMessages.h"

namespace tavorin {

AppError::AppError(Case errorCase) : Error(localized(messageKey(errorCase))), case_(errorCase) {}

std::string_view AppError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::noNode:
            return noSelectedNodeKey;
        case Case::activeVPN:
            return "请先断开 VPN 再修改配置。";
        case Case::emptyGroup:
            return "代理组至少需要一个可用节点，请检查成员和筛选关键字。";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::string describe(const std::exception& error, const clientcore::Error& general) {
    // The pointer cast gives null for unrelated types instead of throwing: std::bad_alloc reads as
    // `general`.
    if (const auto* named = dynamic_cast<const clientcore::Error*>(&error)) return named->message();
    return general.message();
}

}  // namespace tavorin
