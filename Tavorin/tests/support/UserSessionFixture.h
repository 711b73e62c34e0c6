#pragma once
// For tests that run the real `tavorin` executable as a user does: a throw-away home, a
// session bus and an unlocked keyring of the user's own (a real Secret Service), and
// tavorin-tunneld with the fake tunnel on a socket of its own. The application refuses to run
// as root, so when the tests run as root the user is uid 65534 while the service stays root,
// as it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Platform/TunnelServiceClient.h"
#include "support/WaitFor.h"

namespace tavorin::test {

class UserSessionFixture : public ::testing::Test {
   protected:
    static constexpr uid_t unprivilegedUid = 65534;
    static bool runningAsRoot() { return ::geteuid() == 0; }
    // Makes `process` start as the user (when the tests run as root).
    static void startAsUser(QProcess& process);

    // The home, then the user's bus and keyring, then the service.
    void startUserSession(const QString& tunneld, const QString& fakeTunnel);
    void TearDown() override;

    // Everything under the home belongs to the user.
    void handHomeOver() const;
    // The user's shared directory inside `parent`, made as the application accepts it.
    std::filesystem::path makeSharedDirectory(const std::filesystem::path& parent) const;
    // The environment of the user's processes: its home, its bus, no display.
    QProcessEnvironment userEnvironment() const;
    // The service's copy of the user's one configuration (absent while there is none).
    std::shared_ptr<TunnelConfiguration> configuration();
    bool tunnelReaches(TunnelStatus status);

    QTemporaryDir scratch;
    std::filesystem::path root;
    std::filesystem::path home;
    uid_t userUid = 0;
    std::string socket;
    QProcess bus;
    QString busAddress;
    QProcess keyring;
    QProcess daemon;
    // Connected as the user: the service shows each user only its own configurations.
    std::unique_ptr<TunnelServiceClient> client;

   private:
    void startBusAndKeyring();
    void startService(const QString& tunneld, const QString& fakeTunnel);
};

}  // namespace tavorin::test
