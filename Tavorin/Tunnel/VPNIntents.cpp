/*
 * Runs a connect, disconnect or toggle command without a window and turns its result into a
 * printed line and an exit status. runIfAsked() picks the intent from the first argument and lets
 * runIntent() drive it, entering an event loop if it has not finished at once. Disconnect and
 * toggle load a controller before asking whether the tunnel is active, while connecting is left to
 * VPNController::shortcutConnect(). The answer or the error text comes back through an Outcome,
 * which must outlive the coroutine that fills it.
 */
#include "Tunnel/VPNIntents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Platform/TunnelSystem.h"
#include "Tunnel/TunnelLog.h"

namespace tavorin {

QCoro::Task<std::string> ConnectVPNIntent::perform(VPNController::Environment environment) {
    const bool started = co_await VPNController::shortcutConnect(environment);
    // A false result is no failure: the tunnel was already active and nothing was started.
    co_return localized(started ? "正在连接 VPN" : "VPN 已经连接");
}

QCoro::Task<std::string> DisconnectVPNIntent::perform(VPNController::Environment environment) {
    const auto controller = std::make_unique<VPNController>(environment);
    co_await controller->load();
    if (!controller->active()) co_return localized("VPN 没有连接");
    controller->disconnect();
    co_return localized("VPN 已断开");
}

QCoro::Task<std::string> ToggleVPNIntent::perform(VPNController::Environment environment) {
    bool active = false;
    {
        // This controller only reads the state and is gone at the end of the block, before another
        // one acts.
        const auto first = std::make_unique<VPNController>(environment);
        try {
            co_await first->load();
            active = first->active();
        } catch (...) {
            // Not known to be active: the connect road decides.
            qCWarning(tunnelLog, "the tunnel's state could not be read before toggling: %s",
                      currentErrorLogText().c_str());
        }
    }
    if (active) {
        const auto second = std::make_unique<VPNController>(environment);
        co_await second->load();
        // The state is loaded afresh, and a tunnel that stopped in the meantime gets no second
        // stop; the answer is the same either way.
        if (second->active()) second->disconnect();
        co_return localized("VPN 已断开");
    }
    co_await VPNController::shortcutConnect(environment);
    co_return localized("正在连接 VPN");
}

namespace VPNIntents {
namespace {

using Perform = QCoro::Task<std::string> (*)(VPNController::Environment);

// Matches the whole argument exactly. A null result makes runIfAsked() return no exit status,
// which leaves the argument to the caller.
Perform intentFor(std::string_view argument) {
    if (argument == ConnectVPNIntent::command) return &ConnectVPNIntent::perform;
    if (argument == DisconnectVPNIntent::command) return &DisconnectVPNIntent::perform;
    if (argument == ToggleVPNIntent::command) return &ToggleVPNIntent::perform;
    return nullptr;
}

void printLine(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Without an answer, the error text is what gets printed; done tells whether the coroutine has
// reached its end.
struct Outcome {
    bool done = false;
    std::optional<std::string> answer;
    std::string error;
};

// The intent, then the wait for every request it left in flight (a stop above all).
QCoro::Task<void> runIntent(Perform perform, Outcome& outcome, std::function<void()> finished) {
    try {
        outcome.answer = co_await perform(statusOnlyEnvironment());
    } catch (...) {
        outcome.error = currentErrorText();
    }
    // Also reached after a failed intent, since that may have left requests open as well.
    co_await TunnelSystem::shared().requestsAnswered();
    outcome.done = true;
    finished();
}

}  // namespace

std::string helpText() {
    std::string text = localized("用法：tavorin [命令]") + "\n" + localized("不带命令时打开主窗口。") +
                       "\n\n" + localized("命令：") + "\n";
    const auto line = [&text](std::string_view command, std::string_view title) {
        std::string padded(command);
        // Pads to a column of 12: "connect" gets 5 blanks and "disconnect" 2. A command longer
        // than 12 characters would be cut.
        padded.resize(12, ' ');
        text += "  " + padded + localized(title) + "\n";
    };
    line(ConnectVPNIntent::command, ConnectVPNIntent::title);
    line(DisconnectVPNIntent::command, DisconnectVPNIntent::title);
    line(ToggleVPNIntent::command, ToggleVPNIntent::title);
    line("--help", "显示本帮助");
    return text;
}

std::optional<int> runIfAsked(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    // Looked up before the application object is built, because Qt allows one at a time and a
    // start with a window needs its own.
    const Perform perform = intentFor(argument);
    if (!perform) return std::nullopt;

    // No window and no display: the intent needs only the event loop.
    QCoreApplication application(argc, argv);
    Outcome outcome;
    QEventLoop loop;
    QCoro::Task<void> running = runIntent(perform, outcome, [&loop] { loop.quit(); });
    // An intent that never suspended has already called quit(), which has no effect on a loop not
    // yet running; exec() would then wait forever.
    if (!outcome.done) loop.exec();
    // The client and its socket go while the application still exists.
    TunnelSystem::setShared(nullptr);
    if (outcome.answer) {
        printLine(stdout, *outcome.answer);
        return 0;
    }
    printLine(stderr, outcome.error);
    return 1;
}

}  // namespace VPNIntents
}  // namespace tavorin
