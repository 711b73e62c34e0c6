#pragma once
// A tunnel service in this test process (its logic on the main thread, its tunnels real fake
// tunnel processes), a client of it, and a scratch tree: run/ for the socket, state/ for the
// configurations and shared/ as the user's shared directory with the fake tunnel's script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "NetworkPathSource.h"
#include "Platform/TunnelServiceClient.h"
#include "TunnelService.h"
#include "support/WaitFor.h"

namespace tavorin::daemon::test {

using namespace std::chrono_literals;
template <typename T>
T finish(QCoro::Task<T> task) {
    return tavorin::test::waitFor(std::move(task));
}

// Event-loop waits with a bound: a hang fails the test instead of blocking it.
using tavorin::test::waitUntil;

class ServiceFixture : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        root = scratch.path().toStdString();
        // Reachable by a test child that drops to another uid.
        ::chmod(root.c_str(), 0755);
        std::filesystem::create_directory(root + "/run");
        std::filesystem::create_directory(shared());
        ::chmod(shared().c_str(), 0700);
        settings = {root + "/run/tunneld.sock",
                    root + "/state",
                    PELLUX_FAKE_TUNNEL,
                    std::nullopt,
                    std::chrono::milliseconds(200),
                    {}};
    }

    void startService() {
        service = std::make_unique<TunnelService>(settings, path);
        ASSERT_TRUE(service->start());
    }

    std::unique_ptr<TunnelServiceClient> makeClient() {
        return std::make_unique<TunnelServiceClient>(TunnelServiceOptions{settings.socketPath, ::getuid()});
    }

    std::string shared() const { return root + "/shared"; }

    void writeScript(const std::string& script) { std::ofstream(shared() + "/fake-tunnel.json") << script; }

    // An enabled configuration that names the shared directory.
    std::shared_ptr<TunnelConfiguration> saveConfiguration(TunnelSystem& system) {
        auto configuration = system.makeConfiguration();
        TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = "com.tavorin.client.PacketTunnel";
        protocol.serverAddress = "Pellux VPN";
        protocol.providerConfiguration = {{"enterprise", false}, {"sharedDirectory", shared()}};
        configuration->protocolConfiguration = protocol;
        configuration->localizedDescription = "Pellux VPN";
        configuration->isEnabled = true;
        finish(system.save(configuration));
        return configuration;
    }

    static bool reaches(TunnelSession& session, TunnelStatus status) {
        return waitUntil([&] { return session.status() == status; });
    }

    // The reply to one provider message (absent: no data).
    static std::optional<QByteArray> ask(TunnelSession& session, const QByteArray& message) {
        bool answered = false;
        std::optional<QByteArray> reply;
        session.sendProviderMessage(message, [&](std::optional<QByteArray> datum) {
            EXPECT_FALSE(answered) << "a second reply";
            answered = true;
            reply = std::move(datum);
        });
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return reply;
    }

    QTemporaryDir scratch;
    std::string root;
    ServiceSettings settings;
    ManualNetworkPathSource path;
    std::unique_ptr<TunnelService> service;
};

}  // namespace tavorin::daemon::test
