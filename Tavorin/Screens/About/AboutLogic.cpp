/*
 * Supplies the texts of the about tab from the build constants, ICU's language names and the
 * message catalogue. Only the feature rows depend on live state: they are built anew on each call,
 * and a change of the subscription feature is passed on as a bare signal, so a listener has to
 * call featureRows() again to get the new texts.
 */
#include "Screens/About/AboutLogic.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "BuildInfo.h"
#include "Platform/AppMessages.h"
#include "State/ClientFeatures.h"
#include "clientcore/support/Messages.h"

namespace tavorin {
namespace {

std::string orDash(std::string_view part) { return part.empty() ? std::string("–") : std::string(part); }

}  // namespace

AboutLogic::AboutLogic(ClientFeatures& features, QObject* parent) : QObject(parent), features_(features) {
    connect(&features, &ClientFeatures::subscriptionsChanged, this, &AboutLogic::featureRowsChanged);
}

// Each part falls back by itself: "1.2" with an empty build gives "1.2 (–)".
std::string AboutLogic::version(std::string_view shortVersion, std::string_view build) {
    return orDash(shortVersion) + " (" + orDash(build) + ")";
}

std::string AboutLogic::version() { return version(buildinfo::version, buildinfo::buildNumber); }

std::string AboutLogic::languageName(std::string_view identifier, std::string_view displayLocale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale language = icu::Locale::forLanguageTag(std::string(identifier), status);
    // A tag that ICU rejects is shown as it came, so the row still has some text.
    if (U_FAILURE(status)) return std::string(identifier);
    const icu::Locale display =
        displayLocale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(displayLocale).c_str());
    icu::UnicodeString name;
    language.getDisplayName(display, name);
    std::string text;
    name.toUTF8String(text);
    return text.empty() ? std::string(identifier) : text;
}

std::string AboutLogic::currentLanguage() {
    // Two outcomes only: a core language of "fr" is named as zh-Hans, just like a Chinese one.
    return languageName(clientcore::currentLanguage() == "en" ? "en" : "zh-Hans");
}

std::vector<AboutLogic::FeatureRow> AboutLogic::featureRows() const {
    std::vector<FeatureRow> rows{
        {localized("协议"), "network", "Fortinet SSL-VPN · Shadowsocks · Trojan · SOCKS5 · VLESS · VMess"},
        {localized("Shadowsocks 插件"), "puzzlepiece.extension",
         "simple-obfs · v2ray-plugin · gost · kcptun"},
        {localized("分流与代理组"), "arrow.triangle.branch",
         localized("代理组（手动 / 自动测速）、多级转发，DOMAIN、IP-CIDR、GEOIP、RULE-SET 规则")},
        {localized("加密 DNS"), "lock.shield", "DoH · DoT · DoQ"},
    };
    // Both branches add exactly one row after the four above, so this row stays at index 4
    // whichever way the feature is set. AboutView updates its labels by that index; a row inserted
    // earlier must move the index there too.
    if (features_.subscriptions())
        rows.push_back({localized("订阅与导入"), "square.and.arrow.down",
                        localized("HTTPS 订阅（文本、Base64、Clash YAML）、二维码、文件")});
    else
        rows.push_back({localized("节点导入"), "square.and.arrow.down", localized("链接、二维码、文件")});
    rows.push_back({localized("记录与自动化"), "chart.bar.xaxis",
                    localized("请求记录、流量统计、节点测速、按 Wi-Fi / 有线网络自动连接")});
    rows.push_back(
        {localized("尚未提供"), "clock", localized("USER-AGENT 规则、网址重写、脚本、HTTPS 解密")});
    return rows;
}

std::string AboutLogic::licenceNote() {
    return localized("隧道引擎使用 SagerNet 项目开发的 sing-box。源代码及许可证随项目提供。");
}

QUrl AboutLogic::engineSource() { return QUrl(QString::fromUtf8(buildinfo::engineSourceURL)); }

}  // namespace tavorin
