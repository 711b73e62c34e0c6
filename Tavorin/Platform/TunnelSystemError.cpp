/*
 * Picks the user's text for each error case while the error object is being constructed, so the
 * message is fixed from then on and the case stays beside it for callers that branch.
 */
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Platform/TunnelSystem.h"

namespace tavorin {
namespace {

std::string messageFor(TunnelSystemError::Case errorCase, std::string_view detail) {
    using Case = TunnelSystemError::Case;
    switch (errorCase) {
        case Case::serviceUnavailable:
            return localized("无法连接隧道服务，请确认 tavorin-tunneld 已安装并正在运行。");
        case Case::serviceFailed:
            return localized("隧道服务未能完成请求，请稍后再试。");
        // The detail is read here and for tunnelFailed; the other cases ignore it. With "bad port"
        // the text becomes "隧道配置无效：bad port", and with an empty detail the short form avoids a
        // dangling colon.
        case Case::invalidConfiguration:
            if (detail.empty()) return localized("隧道配置无效。");
            return localized("隧道配置无效：%@", {detail});
        case Case::configurationStale:
            return localized("隧道配置已在别处更改，请重新载入后再试。");
        case Case::configurationDisabled:
            return localized("隧道配置未启用。");
        case Case::sharedDirectoryRefused:
            return localized("共享目录不可信：它必须属于当前用户、权限为 0700 且不是符号链接。");
        case Case::tunnelFailed:
            if (detail.empty()) return localized("隧道启动失败。");
            return localized("隧道启动失败：%@", {detail});
        case Case::tunnelExited:
            return localized("隧道进程意外退出。");
        case Case::notConnected:
            return localized("隧道未连接。");
        case Case::onDemandWithoutSecrets:
            return localized("自动连接需要节点凭据：请先在 Pellux 中手动连接一次。");
        case Case::outOfSpace:
            return outOfSpaceText();
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return localized("隧道服务未能完成请求，请稍后再试。");
}

}  // namespace

TunnelSystemError::TunnelSystemError(Case errorCase, std::string_view detail)
    : clientcore::Error(messageFor(errorCase, detail)), case_(errorCase) {}

}  // namespace tavorin
