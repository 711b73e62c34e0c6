/*
 * Drives an external program through short probe runs and one long run. Each probe has a process
 * of its own inside the coroutine and is killed when it overruns its time limit. The long run uses
 * the member process, whose unexpected end reaches the owner as a signal with a readable reason. A
 * flag set before the process is told to stop keeps that signal quiet for a wanted end. The flag
 * is never cleared, so one object serves one run.
 */
#include "Engine.h"

#include <unistd.h>

#include <QFileInfo>
#include <QStandardPaths>

#include "PipedProcess.h"
#include "ProcessWait.h"
#include "TunnelError.h"
#include "clientcore/support/Messages.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;
using clientcore::formatMessage;

constexpr auto versionWait = 10s;
constexpr auto checkWait = 60s;
constexpr auto stopGrace = 5s;

std::string text(const QString& value) { return value.toStdString(); }

// A relative path is refused, since its meaning would depend on the working directory.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// The reason a program gave, or a plain note when it gave none.
std::string reasonOf(const ChildLog* log) {
    const QString lines = log ? log->lastLines().trimmed() : QString();
    return lines.isEmpty() ? "没有给出原因" : text(lines);
}

}  // namespace

QString Engine::locate(const QString& configured) {
    if (!configured.isEmpty()) {
        // A configured path that fails is an error; there is no fallback to PATH.
        if (!isExecutableFile(configured))
            throw TunnelError(
                formatMessage("找不到隧道引擎 sing-box：%@ 不是可执行文件。请安装 sing-box 1.14 "
                              "或更高版本，或在服务配置中改正引擎路径。",
                              {text(configured)}));
        return configured;
    }
    const QString found =
        QStandardPaths::findExecutable(QString::fromLatin1(executableName.data(), executableName.size()));
    if (found.isEmpty())
        throw TunnelError(
            "找不到隧道引擎 sing-box：PATH 中没有这个程序。请安装 sing-box 1.14 "
            "或更高版本，或在服务配置中指定引擎路径。");
    return found;
}

Engine::Engine(QString program, std::shared_ptr<const SecretRedaction> redaction, QObject* parent)
    : QObject(parent), program_(std::move(program)), redaction_(std::move(redaction)) {
    connect(&process_, &QProcess::finished, this, &Engine::onFinished);
}

Engine::~Engine() {
    if (process_.state() != QProcess::NotRunning) {
        // Set before the kill, because waitForFinished() can deliver the finished signal and
        // onFinished() would report a crash.
        stopping_ = true;
        process_.kill();
        process_.waitForFinished(1000);
    }
}

QCoro::Task<EngineVersion> Engine::checkVersion() {
    QProcess probe;
    // With both channels merged, the version text is found whichever one it is written to.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    tieToTunnel(probe);
    probe.start(program_, {QStringLiteral("version")});
    const bool ended = co_await untilStopped(probe, versionWait);
    if (!ended) {
        probe.kill();
        // Gives the killed child up to a second to be collected before `probe` is destroyed.
        probe.waitForFinished(1000);
    }
    if (!ended || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        throw TunnelError(formatMessage("无法运行隧道引擎 %@ 的 version 命令。", {text(program_)}));
    const QByteArray output = probe.readAll();
    const std::optional<EngineVersion> version =
        parseEngineVersion(std::string_view(output.constData(), static_cast<std::size_t>(output.size())));
    if (!version) throw TunnelError(formatMessage("无法识别隧道引擎 %@ 的版本。", {text(program_)}));
    // With 1.14 as the minimum, 1.13.9 is refused and shown in full in the message.
    if (*version < minimumEngineVersion) {
        const std::string shown = std::to_string(version->major) + "." + std::to_string(version->minor) +
                                  "." + std::to_string(version->patch);
        throw TunnelError(formatMessage("隧道引擎 sing-box 的版本是 %@，需要 1.14 或更高版本。", {shown}));
    }
    co_return *version;
}

QCoro::Task<void> Engine::check(std::string configuration) {
    QProcess checker;
    // Created before the start, so that it is in place when the child first writes. Its last lines
    // become the reason for a refusal.
    ChildLog* log = new ChildLog(checker, QStringLiteral("sing-box check"), redaction_);
    startWithConfig(checker, program_, {QStringLiteral("check"), QStringLiteral("-c"), configPathPlaceholder},
                    std::move(configuration));
    const bool ended = co_await untilStopped(checker, checkWait);
    if (!ended) {
        checker.kill();
        checker.waitForFinished(1000);
        throw TunnelError("隧道引擎检查配置超时。");
    }
    // Tested before the exit status, which says nothing about a program that never started.
    if (checker.error() == QProcess::FailedToStart)
        throw TunnelError(formatMessage("无法运行隧道引擎 %@。", {text(program_)}));
    if (checker.exitStatus() != QProcess::NormalExit || checker.exitCode() != 0)
        throw TunnelError(formatMessage("隧道引擎拒绝了配置：%@", {reasonOf(log)}));
}

// To be called once: a second call would add another log and another error handler to the same
// process.
void Engine::run(std::string configuration) {
    log_ = new ChildLog(process_, QStringLiteral("sing-box"), redaction_);
    // A failed start emits no finished signal, so it is reported here. Other errors are passed
    // over: a crash also reaches onFinished() and would be reported twice.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !stopping_)
            Q_EMIT exited(QString::fromStdString(formatMessage("无法运行隧道引擎 %@。", {text(program_)})));
    });
    startWithConfig(process_, program_, {QStringLiteral("run"), QStringLiteral("-c"), configPathPlaceholder},
                    std::move(configuration));
}

QCoro::Task<void> Engine::stop() {
    // Must come before terminate(), or the wanted end would be announced as an unexpected one.
    stopping_ = true;
    if (process_.state() == QProcess::NotRunning) co_return;
    process_.terminate();
    const bool ended = co_await untilStopped(process_, stopGrace);
    if (!ended) {
        process_.kill();
        // SIGKILL takes effect asynchronously, so its end is awaited too; the whole stop takes up
        // to about 10 seconds.
        co_await untilStopped(process_, stopGrace);
    }
}

void Engine::onFinished(int exitCode, QProcess::ExitStatus status) {
    if (stopping_) return;
    // The exit code has a meaning only after a normal exit, so a crash is named without it.
    const std::string how =
        status == QProcess::CrashExit ? std::string("崩溃") : "退出码 " + std::to_string(exitCode);
    Q_EMIT exited(QString::fromStdString(formatMessage("隧道引擎意外结束（%@）：%@", {how, reasonOf(log_)})));
}

}  // namespace tavorin::tunnel
