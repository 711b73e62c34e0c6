#pragma once
// tavorin-tunneld as a process of its own, as it is installed (run unprivileged with the
// overrides of `settings`), with its log.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <string>

#include "ServiceSettings.h"
#include "support/WaitFor.h"

namespace tavorin::daemon::test {

class DaemonProcess {
   public:
    ~DaemonProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(15000);
        }
    }

    // Returns once the socket is there.
    void start(const ServiceSettings& settings) {
        std::filesystem::remove(settings.socketPath);  // a killed service leaves its socket behind
        QStringList arguments{"--socket",        QString::fromStdString(settings.socketPath),
                              "--state-dir",     QString::fromStdString(settings.stateDirectory),
                              "--tunnel",        QString::fromStdString(settings.tunnelExecutable),
                              "--stop-grace-ms", QString::number(settings.stopGrace.count())};
        if (settings.engineExecutable)
            arguments << "--engine" << QString::fromStdString(*settings.engineExecutable);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(PELLUX_TUNNELD, arguments);
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(tavorin::test::waitUntil([&] { return std::filesystem::exists(settings.socketPath); }));
    }

    pid_t pid() const { return static_cast<pid_t>(process.processId()); }

    std::string log() {
        output += process.readAll().toStdString();
        return output;
    }

    QProcess process;

   private:
    std::string output;
};

}  // namespace tavorin::daemon::test
