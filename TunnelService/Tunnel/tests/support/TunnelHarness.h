#pragma once
// Runs the real tavorin-tunnel as the service does: a socket pair as its channel, the shared
// directory as an open descriptor, the fake engine by --engine. The test speaks the service's
// side of the channel and reads the tunnel's log.
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Records/TunnelSecrets.h"
#include "Wire/Frame.h"
#include "clientcore/Models.h"

namespace tavorin::tunnel::test {

class TunnelHarness {
   public:
    TunnelHarness();
    ~TunnelHarness();

    // The user's shared directory: its profile document and rule-set folder.
    QString sharedDirectory() const { return shared_.path(); }
    void saveProfile(const clientcore::ProfileSnapshot& snapshot) const;

    // Starts the process with these extra arguments (--engine, --check-url...).
    void launch(const QStringList& arguments);
    void sendStart(const std::map<std::string, std::string>& options, bool onDemand = false);
    void sendStop();
    // The reply's payload, or absent for a reply without data.
    std::optional<std::string> message(const std::string& request);

    // The next frame of one of `types` (others are kept for later), or absent after `limit`.
    std::optional<wire::Frame> next(std::vector<std::string> types, std::chrono::milliseconds limit);
    // Waits for "status" connected; fails the test with the disconnect error otherwise.
    bool connected();
    // The next "disconnectError" detail.
    std::optional<std::string> disconnectError();
    // The process's exit code once it ended (-1: still running after `limit`).
    int exitCode(std::chrono::milliseconds limit);
    QString log();
    qint64 pid() const { return process_.processId(); }

   private:
    QTemporaryDir shared_;
    QProcess process_;
    QLocalSocket channel_;
    wire::FrameDecoder decoder_;
    std::vector<wire::Frame> frames_;
    QByteArray log_;
    std::uint64_t nextRequest_ = 1;
};

// The start option of these secrets, as the application sends it.
std::map<std::string, std::string> secretsOption(const TunnelHandoff::Secrets& secrets);

}  // namespace tavorin::tunnel::test
