/*
 * Gives each certificate error case its message key, which the constructor localises once, so the
 * error's text is fixed when it is thrown.
 */
#include "Editors/Gateway/EnterpriseCertificateInspection.h"
#include "Platform/AppMessages.h"

namespace tavorin {

EnterpriseCertificateError::EnterpriseCertificateError(Case errorCase)
    : Error(localized(messageKey(errorCase))), case_(errorCase) {}

std::string_view EnterpriseCertificateError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::invalidCertificate:
            return "无法读取网关证书，请联系服务管理员确认证书信息。";
        case Case::network:
            return "无法检查网关证书，请检查网关地址和网络连接。";
        case Case::gatewayChanged:
            return "网关已更改，请重新检查证书。";
        case Case::verificationRequired:
            return "请通过可信渠道向服务管理员核对证书指纹。";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

}  // namespace tavorin
