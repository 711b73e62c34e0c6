/*
 * Puts together the statements as localized text from one flag, with no state kept between calls.
 * Flag off gives one section, flag on gives three, in the order they are to be read.
 */
#include "Screens/Privacy/PrivacySections.h"

#include "Platform/AppMessages.h"

namespace tavorin {

std::vector<PrivacySection> privacySections(bool managedServices) {
    // Filled step by step to keep the reading order: with the flag on the account statement comes
    // second of four, and with it off three statements are left.
    PrivacySection device{localized("设备与订阅"), {}};
    device.statements.push_back(
        localized("订阅地址和节点密码保存在本机 Keychain。导入、更新订阅时会向该订阅地址发送 HTTPS 请求。"));
    if (managedServices)
        device.statements.push_back(localized("账户查询仅向官方 Pellux 服务发送该订阅凭证。"));
    device.statements.push_back(
        localized("应用会定期向 Pellux 读取功能设置，请求中不含订阅凭证、设备标识或使用记录。"));
    device.statements.push_back(
        localized("连接日志只记录连接生命周期。网络流量会经过你选择的节点或托管网关，其提供方可见连接所需的目"
                  "标地址。全局和规"
                  "则模式的应用 DNS "
                  "通过所选节点转发，节点不可用时不会回退直连。直连模式和节点自身域名的引导解析仍使用直连 "
                  "UDP DNS。未额外启用 DoH 或 DoT，DNS 的传输保护取决于所选节点协议。"));
    // device is moved from here, so its statements must all be added above.
    std::vector<PrivacySection> sections{std::move(device)};
    if (!managedServices) return sections;
    sections.push_back(
        {localized("托管流量计量"),
         {localized(
              "托管网关为套餐计量和额度限制记录上下行流量、连接数量和时间，按 UTC 小时、日、月汇总，用量记"
              "录保留 90 天。超额、到期、暂停或停用会中断连接。"),
          localized("供应商直连节点与规则直连流量无法由 Pellux 统一计量，不能据此保证额度限制。")}});
    sections.push_back(
        {localized("域名记录 · 默认关闭"),
         {localized(
              "可选记录仅包含代理目标域名、连接次数和时间，最多保留 24 小时。不会记录完整 URL、页面内容或完"
              "整浏览历史。只有你单独授权且服务端启用时才会记录。"),
          localized(
              "在“账户与用量”撤回授权会停止记录并删除服务端现存域名记录。删除本地订阅不会自动撤回服务端授权，"
              "请先撤回后再删除。")}});
    return sections;
}

}  // namespace tavorin
