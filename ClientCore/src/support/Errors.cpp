/*
 * Pairs the cases of two error types with the text shown to the user. The Chinese sentence is also
 * the lookup key, so it appears as it stands when no translation is found.
 */
#include "clientcore/Errors.h"

#include "clientcore/support/Messages.h"

namespace clientcore {

std::string_view ClientCoreError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::invalidURL:
            return "节点链接或凭据无效。";
        case Case::unsupportedOptions:
            return "不支持的节点协议或链接参数。";
        case Case::invalidProfile:
            return "节点配置无效。";
        case Case::invalidSettings:
            return "DNS 服务器或分流规则无效。";
        case Case::invalidSnapshot:
            return "已保存的配置数据或选择无效。";
    }
    // Reached only by a value outside the listed cases. Without a default label, compilers can
    // warn when a new case has no text.
    return {};
}

// The text is resolved here, in the language current at construction; a later language change does
// not alter it.
ClientCoreError::ClientCoreError(Case errorCase)
    : Error(localized(messageKey(errorCase))), case_(errorCase) {}

std::string_view SubscriptionError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::invalidContent:
            return "订阅内容无效或包含不支持的节点。";
        case Case::tooLarge:
            return "订阅内容超过大小限制。";
        case Case::tooManyNodes:
            return "订阅节点数量超过限制。";
        case Case::invalidURL:
            return "订阅地址无效，请使用 HTTPS 地址。";
        case Case::network:
            return "订阅下载失败，请检查网络后重试。";
        case Case::invalidResponse:
            return "订阅服务器返回无效响应。";
        case Case::redirect:
            return "订阅重定向地址不受支持。";
        case Case::staleUpdate:
            return "订阅已发生变化，请重新更新。";
    }
    return {};
}

SubscriptionError::SubscriptionError(Case errorCase)
    : Error(localized(messageKey(errorCase))), case_(errorCase) {}

}  // namespace clientcore
