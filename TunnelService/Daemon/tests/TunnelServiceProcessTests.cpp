// The service as its own process (the installed program, run unprivileged with overrides).
#include <signal.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DaemonProcess.h"
#include "ServiceFixture.h"

namespace tavorin::daemon::test {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TunnelServiceProcessTests : public ServiceFixture {
   protected:
    void startDaemon() { daemon.start(settings); }
    std::string log() { return daemon.log(); }

    pid_t tunnelPid() const {
        const auto pid = std::to_string(daemon.pid());
        return static_cast<pid_t>(std::atoi(fileText("/proc/" + pid + "/task/" + pid + "/children").c_str()));
    }

    DaemonProcess daemon;
};

TEST_F(TunnelServiceProcessTests, TheSecretReachesTheTunnelThroughItsChannelOnly) {
    const std::string secret = "Kx7-secret-\"密\"-9f2";
    startDaemon();
    auto client = makeClient();
    auto configuration = saveConfiguration(*client);
    finish(configuration->connection().start({{"secrets", R"({"secrets":["A",")" + secret + R"("]})"}}));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    const auto received = ask(configuration->connection(), "fake:recorded");
    ASSERT_TRUE(received.has_value());
    EXPECT_NE(received->toStdString().find("Kx7-secret-"), std::string::npos);  // it did arrive

    const auto service = std::to_string(daemon.pid());
    const auto tunnel = std::to_string(tunnelPid());
    ASSERT_NE(tunnel, "0");
    for (const auto* part : {"cmdline", "environ"}) {
        EXPECT_EQ(fileText("/proc/" + service + "/" + part).find("Kx7-secret-"), std::string::npos) << part;
        EXPECT_EQ(fileText("/proc/" + tunnel + "/" + part).find("Kx7-secret-"), std::string::npos) << part;
    }
    // Its environment is the tunnel's own, not the service's.
    EXPECT_EQ(fileText("/proc/" + tunnel + "/environ").find("HOME="), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(settings.stateDirectory))
        if (entry.is_regular_file()) {
            EXPECT_EQ(fileText(entry.path()).find("Kx7-secret-"), std::string::npos) << entry.path();
        }
    configuration->connection().stop();
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    EXPECT_EQ(log().find("Kx7-secret-"), std::string::npos);
    EXPECT_NE(log().find("tunnel process"), std::string::npos);  // the log was read
}

TEST_F(TunnelServiceProcessTests, ARestartReloadsTheConfigurationsAsDisconnected) {
    startDaemon();
    auto client = makeClient();
    auto configuration = saveConfiguration(*client);
    finish(configuration->connection().start({}));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    const auto tunnel = tunnelPid();

    ::kill(daemon.pid(), SIGKILL);
    ASSERT_TRUE(daemon.process.waitForFinished(5000));
    // The client notices at once; the orphaned tunnel ends with its channel.
    EXPECT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    EXPECT_TRUE(waitUntil([&] { return ::kill(tunnel, 0) != 0; }));

    startDaemon();
    const auto reloaded = finish(client->loadAll());
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0]->identifier(), configuration->identifier());
    EXPECT_EQ(reloaded[0]->connection().status(), TunnelStatus::disconnected);
    EXPECT_EQ(static_cast<const TunnelConfigurationFields&>(*reloaded[0]),
              static_cast<const TunnelConfigurationFields&>(*configuration));
    finish(reloaded[0]->connection().start({}));
    EXPECT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));  // the old object follows too
}

}  // namespace
}  // namespace tavorin::daemon::test
