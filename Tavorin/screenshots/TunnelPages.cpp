// The auto-connect page (off as first opened; on with trusted networks and its result; the
// keyboard on the trusted networks; the privacy refusal; saving) and the tunnel options page (both off; both
// on; a turn that found no room on the disk).
#include <QCheckBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>

#include "Platform/Preferences.h"
#include "Screens/Configuration/OnDemandLogic.h"
#include "Screens/Configuration/OnDemandView.h"
#include "Screens/Configuration/TunnelOptionsView.h"
#include "screenshots/FakeTunnelController.h"
#include "screenshots/NoRoomPreferences.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using screenshots::State;

namespace {

// The page's controller over an in-process tunnel system whose clock never moves, so a save
// stays in progress; all of it lives as long as the page.
struct PageWorld : QObject {
    screenshots::FakeTunnelController tunnel;
    InMemoryPreferences preferences;
};

// Builds the page over a world of its own; `world` (when given) tells which.
std::unique_ptr<OnDemandView> onDemandPage(const std::function<void(InMemoryPreferences&)>& stored,
                                           PageWorld** shown = nullptr) {
    auto* world = new PageWorld;
    if (shown) *shown = world;
    stored(world->preferences);
    auto page = std::make_unique<OnDemandView>(world->tunnel.vpn, nullptr, world->preferences);
    world->setParent(page.get());
    page->resize(540, 640);
    return page;
}

void onWithNetworks(InMemoryPreferences& preferences) {
    OnDemandSettings settings;
    settings.enabled = true;
    settings.cellular = OnDemandSettings::Action::ignore;
    settings.trustedSSIDs = {"Home-5G", "Office Guest", "咖啡馆"};
    settings.save(preferences);
}

std::unique_ptr<TunnelOptionsView> optionsPage(TunnelOptions options, Preferences& preferences) {
    auto page = std::make_unique<TunnelOptionsView>(options, nullptr, preferences);
    page->resize(540, 640);
    return page;
}

std::unique_ptr<TunnelOptionsView> optionsPage(TunnelOptions options) {
    static InMemoryPreferences preferences;
    return optionsPage(options, preferences);
}

std::vector<State> states() {
    return {
        {"on-demand-off", "自动连接：关闭（首次打开）",
         [] { return std::unique_ptr<QWidget>(onDemandPage([](InMemoryPreferences&) {}).release()); }},
        {"on-demand-saving", "自动连接：开启，三个信任的 Wi-Fi，保存中（按钮上转动的进度）",
         [] {
             PageWorld* world = nullptr;
             auto page = onDemandPage(
                 [](InMemoryPreferences& preferences) {
                     onWithNetworks(preferences);
                     preferences.setInteger(preferencekeys::privacyVersion, 1);
                 },
                 &world);
             // The system answers only when the clock moves, which it never does here.
             world->tunnel.system.operationDelay = std::chrono::seconds(1);
             page->findChild<QPushButton*>(QStringLiteral("saveOnDemand"))->click();
             return std::unique_ptr<QWidget>(page.release());
         }},
        {"on-demand-saved", "自动连接：开启，保存之后",
         [] {
             PageWorld* world = nullptr;
             auto page = onDemandPage(
                 [](InMemoryPreferences& preferences) {
                     onWithNetworks(preferences);
                     preferences.setInteger(preferencekeys::privacyVersion, 1);
                 },
                 &world);
             page->findChild<QPushButton*>(QStringLiteral("saveOnDemand"))->click();
             // The in-process tunnel system acts when its clock moves.
             for (int round = 0; round < 50; ++round) {
                 world->tunnel.clock.advance(std::chrono::milliseconds(0));
                 QCoreApplication::processEvents();
             }
             return std::unique_ptr<QWidget>(page.release());
         }},
        {"on-demand-keyboard-networks", "自动连接：键盘焦点在信任的 Wi-Fi 上（与单行字段相同的薄荷色边）",
         [] {
             auto page = onDemandPage(onWithNetworks);
             auto* networks = page->findChild<QPlainTextEdit*>(QStringLiteral("trustedSSIDs"));
             QTimer::singleShot(0, networks, [networks] {
                 networks->window()->activateWindow();
                 networks->window()->setAttribute(Qt::WA_KeyboardFocusChange);
                 networks->setFocus(Qt::TabFocusReason);
             });
             return std::unique_ptr<QWidget>(page.release());
         }},
        {"on-demand-privacy", "自动连接：未阅读隐私说明时开启被拒绝",
         [] {
             auto page = onDemandPage(onWithNetworks);
             page->findChild<QPushButton*>(QStringLiteral("saveOnDemand"))->click();
             return std::unique_ptr<QWidget>(page.release());
         }},
        {"tunnel-options-off", "连接保护：两项都关闭",
         [] { return std::unique_ptr<QWidget>(optionsPage({}).release()); }},
        {"tunnel-options-on", "连接保护：两项都开启",
         [] {
             return std::unique_ptr<QWidget>(optionsPage({true, true}).release());
         }},
        {"tunnel-options-no-room", "连接保护：磁盘已满时打开断网保护（开关回到关闭，并说明原因）",
         [] {
             static screenshots::NoRoomPreferences preferences;
             auto page = optionsPage({}, preferences);
             page->findChild<QCheckBox*>(QStringLiteral("killSwitch"))->click();
             return std::unique_ptr<QWidget>(page.release());
         }},
    };
}

TAVORIN_SCREENSHOTS(states);

}  // namespace
