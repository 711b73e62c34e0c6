#include "Shell/Tray/MenuBarContent.h"

#include <QPointer>

#include "Kit/ScreenLog.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Tunnel/ShortcutConnection.h"

namespace tavorin {

MenuBarContent::Roads MenuBarContent::defaultRoads(VPNController::Environment environment) {
    const auto shortLived = statusOnlyEnvironment(environment);
    return {
        [shortLived]() -> QCoro::Task<void> { co_await VPNController::shortcutConnect(shortLived); },
        [shortLived]() -> QCoro::Task<void> {
            VPNController controller(shortLived);
            co_await controller.load();
            if (controller.active()) controller.disconnect();
        },
    };
}

MenuBarContent::MenuBarContent(VPNController::Environment environment, std::optional<Roads> roads,
                               QObject* parent)
    : QObject(parent),
      vpn_(std::make_unique<VPNController>(statusOnlyEnvironment(environment))),
      roads_(roads ? std::move(*roads) : defaultRoads(environment)) {
    connect(vpn_.get(), &VPNController::statusChanged, this, &MenuBarContent::statusChanged);
    connect(vpn_.get(), &VPNController::preparingChanged, this, &MenuBarContent::statusChanged);
    // A controller follows only the configuration it adopted when it loaded; the menu's lives
    // for the whole process, so it loads again whenever a tunnel's status changes, and so
    // adopts a configuration that another controller saved after it started.
    TunnelSystem& system = environment.system ? *environment.system : TunnelSystem::shared();
    connect(&system, &TunnelSystem::statusDidChange, this, &MenuBarContent::reloadSoon, Qt::QueuedConnection);
}

void MenuBarContent::reloadSoon() {
    if (reloading_) return;
    reloading_ = true;
    [](QPointer<MenuBarContent> self) -> QCoro::Task<void> {
        try {
            co_await self->vpn_->load();
        } catch (...) {
            // The status stays as it was; the next change tries again.
            qCWarning(screenLog, "the tray could not read the tunnel's status: %s",
                      currentErrorLogText().c_str());
        }
        if (self) self->reloading_ = false;
    }(this);
}

MenuBarContent::~MenuBarContent() = default;

std::string MenuBarContent::statusText(TunnelStatus status) {
    switch (status) {
        case TunnelStatus::connecting:
        case TunnelStatus::reasserting:
            return localized("正在连接…");
        case TunnelStatus::connected:
            return localized("已连接");
        case TunnelStatus::disconnecting:
            return localized("正在断开…");
        case TunnelStatus::invalid:
        case TunnelStatus::disconnected:
            break;
    }
    return localized("未连接");
}

std::string MenuBarContent::connectTitle() const { return localized(vpn_->active() ? "断开连接" : "连接"); }

void MenuBarContent::pressConnect() {
    setError(std::nullopt);
    [](QPointer<MenuBarContent> self) -> QCoro::Task<void> {
        const bool active = self->vpn_->active();
        // The road is copied: the menu may be gone when it ends.
        auto road = active ? self->roads_.disconnect : self->roads_.connect;
        try {
            co_await road();
        } catch (...) {
            const std::string text = currentErrorText();
            if (self) self->setError(text);
        }
    }(this);
}

void MenuBarContent::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

}  // namespace tavorin
