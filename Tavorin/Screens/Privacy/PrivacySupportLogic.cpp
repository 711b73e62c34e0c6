/*
 * Supplies the page's links, statements and support texts, computed on each call. Only the
 * statements depend on the feature flag, whose change is passed on as changed(); links and support
 * texts are static and need no object.
 */
#include "Screens/Privacy/PrivacySupportLogic.h"

#include "Platform/AppMessages.h"
#include "State/ClientFeatures.h"
#include "State/ManagedService.h"

namespace tavorin {

PrivacySupport::PrivacySupport(ClientFeatures& features, QObject* parent)
    : QObject(parent), features_(features) {
    connect(&features, &ClientFeatures::managedServicesChanged, this, &PrivacySupport::changed);
}

std::vector<PrivacySupport::Link> PrivacySupport::links() {
    std::vector<Link> made;
    const auto privacy = ManagedService::endpoint(ManagedService::privacyPath);
    const auto support = ManagedService::endpoint(ManagedService::supportPath);
    // Both or none: if just one of the two endpoints is missing, the list is empty too, so a
    // caller that finds links can count on the policy first and support second.
    if (!privacy || !support) return made;
    made.push_back({localized("Pellux 隐私政策"), "publicPrivacyPolicy", *privacy});
    made.push_back({localized("联系支持"), "publicSupport", *support});
    return made;
}

std::vector<PrivacySection> PrivacySupport::sections() const {
    return privacySections(features_.managedServices());
}

std::vector<std::string> PrivacySupport::supportTexts() {
    return {
        localized(
            "订阅到期、套餐、订单或凭证问题，请联系向你提供订阅的服务方。Pellux 客户端内不提供购买或支付。"),
        localized("连接问题可先检查节点有效期、系统 VPN "
                  "权限和连接日志。求助时不要发送订阅地址、节点密码或完整配置。")};
}

std::string PrivacySupport::supportNote() {
    return localized("本页介绍客户端行为。正式发布前，服务方需完成公开资料配置。");
}

}  // namespace tavorin
