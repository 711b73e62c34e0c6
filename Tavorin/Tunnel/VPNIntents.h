#pragma once
// The three shortcut intents (connect, disconnect, toggle) and the subcommands of the
// application executable that run them: `tavorin connect|disconnect|toggle`. Each intent
// works with fresh status-only controllers of its own and answers with the text shown.
#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <string_view>

#include "Tunnel/ShortcutConnection.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

struct ConnectVPNIntent {
    static constexpr std::string_view command = "connect";
    static constexpr std::string_view title = "连接 VPN";
    // "正在连接 VPN", or "VPN 已经连接" when the tunnel was already active. Throws the errors of
    // VPNController::shortcutConnect().
    static QCoro::Task<std::string> perform(VPNController::Environment environment = statusOnlyEnvironment());
};

struct DisconnectVPNIntent {
    static constexpr std::string_view command = "disconnect";
    static constexpr std::string_view title = "断开 VPN";
    // "VPN 已断开", or "VPN 没有连接" when nothing was active. Throws the errors of load().
    static QCoro::Task<std::string> perform(VPNController::Environment environment = statusOnlyEnvironment());
};

struct ToggleVPNIntent {
    static constexpr std::string_view command = "toggle";
    static constexpr std::string_view title = "切换 VPN";
    // Disconnects an active tunnel ("VPN 已断开"), else connects ("正在连接 VPN").
    static QCoro::Task<std::string> perform(VPNController::Environment environment = statusOnlyEnvironment());
};

namespace VPNIntents {

// The text of `tavorin --help`.
std::string helpText();

// For main(), before any window exists: runs the subcommand or the help that the arguments
// ask for and returns the exit status (0: the answer went to standard output; 1: the error's
// text went to standard error). Absent when the arguments ask for the window.
std::optional<int> runIfAsked(int argc, char** argv);

}  // namespace VPNIntents
}  // namespace tavorin
