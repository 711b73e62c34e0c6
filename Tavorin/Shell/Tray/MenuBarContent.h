#pragma once
// The tray menu's logic: the status line from its own controller's status, the error line of
// the last failed action, the connect button's title and its two roads. Tray hosts differ in
// what they show, so nothing here depends on the icon being visible. Main thread only.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tunnel/VPNController.h"

namespace tavorin {

class MenuBarContent : public QObject {
    Q_OBJECT
   public:
    // The connect road (throws) and the disconnect road (throws when loading fails).
    struct Roads {
        std::function<QCoro::Task<void>()> connect;
        std::function<QCoro::Task<void>()> disconnect;
    };
    // Both roads go through short-lived controllers made from `environment`.
    static Roads defaultRoads(VPNController::Environment environment);

    // `environment` is that of the menu's own controller, which only follows the status.
    explicit MenuBarContent(VPNController::Environment environment = {},
                            std::optional<Roads> roads = std::nullopt, QObject* parent = nullptr);
    ~MenuBarContent() override;

    VPNController& vpn() const { return *vpn_; }
    static std::string statusText(TunnelStatus status);
    std::string statusText() const { return statusText(vpn_->status()); }
    std::string connectTitle() const;
    const std::optional<std::string>& error() const { return error_; }

    // The connect button: clears the error at once, then takes the road the menu's controller's
    // active flag names when the task runs. Every click runs its own task.
    void pressConnect();

   Q_SIGNALS:
    // The status line and the connect button's title.
    void statusChanged();
    void errorChanged();

   private:
    void setError(std::optional<std::string> error);
    void reloadSoon();

    std::unique_ptr<VPNController> vpn_;
    Roads roads_;
    std::optional<std::string> error_;
    bool reloading_ = false;
};

}  // namespace tavorin
