#pragma once
// The external tunnel engine (sing-box): found, its version checked, a configuration checked
// with its own `check` command, then run until stopped. The configuration goes through an
// inherited pipe only; its output goes to the log with every secret blanked.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcess>
#include <QString>
#include <memory>
#include <string>

#include "ChildLog.h"
#include "EngineVersion.h"
#include "SecretRedaction.h"

namespace tavorin::tunnel {

class Engine : public QObject {
    Q_OBJECT
   public:
    static constexpr std::string_view executableName = "sing-box";

    // The configured path when one is given, else "sing-box" on PATH. Throws TunnelError
    // naming what was looked for when there is no executable file there.
    static QString locate(const QString& configured);

    Engine(QString program, std::shared_ptr<const SecretRedaction> redaction, QObject* parent = nullptr);
    ~Engine() override;

    // Throws TunnelError unless the engine reports 1.14 or later.
    QCoro::Task<EngineVersion> checkVersion();
    // Throws TunnelError with the engine's reason when it refuses the configuration.
    QCoro::Task<void> check(std::string configuration);
    // Starts the engine; `exited` follows when it ends for any reason but stop().
    void run(std::string configuration);
    // SIGTERM, then SIGKILL if it has not ended after the grace time.
    QCoro::Task<void> stop();

   Q_SIGNALS:
    // The user-readable reason the running engine ended.
    void exited(QString reason);

   private:
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QString program_;
    std::shared_ptr<const SecretRedaction> redaction_;
    QProcess process_;
    ChildLog* log_ = nullptr;
    bool stopping_ = false;
};

}  // namespace tavorin::tunnel
