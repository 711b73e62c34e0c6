// The service as its own process (the installed program, run unprivileged with overrides).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DaemonProcess.h"
#include "RawClient.h"
#include "ServiceFixture.h"

namespace tavorin::daemon::test {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// How soon connections a closed client left are let go. The service answers the requests already
// read from a connection it still reads before it sees the end of it: in a sanitized build that
// alone takes some ten times longer.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto releaseBound = 60s;
#else
constexpr auto releaseBound = 5s;
#endif

std::size_t openDescriptors(pid_t pid) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        (void)entry;
        ++count;
    }
    return count;
}

// Runs `body` in a forked child under `uid` (a child of a Qt process makes plain calls only)
// and gives its exit status. The service is a process of its own: this one may block.
int runAs(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (uid != ::getuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(90);
        ::_exit(body());
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

int servedOnce(const std::string& socketPath) {
    RawClient client(socketPath);
    if (!client.connected() || !client.hello()) return 1;
    client.send(std::string(wire::frametypes::loadAll), 2);
    const auto reply = client.next();
    return reply && reply->header.type == wire::frametypes::reply ? 0 : 2;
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

TEST_F(TunnelServiceProcessTests,
       StartOptionsPastTheCommonFrameBoundReachTheTunnelAndTooLargeOnesFailWithTheirCause) {
    startDaemon();
    auto client = makeClient();
    auto configuration = saveConfiguration(*client);
    auto& session = configuration->connection();
    // As for a group of 100,000 nodes: megabytes, each node's part different.
    std::string secrets = R"({"secrets":[)";
    for (int node = 0; node < 100000; ++node)
        secrets += R"({"tag":"node-)" + std::to_string(node) + R"(","password":"Kx7-pw-)" +
                   std::to_string(node * 7919) + R"("},)";
    secrets += R"("end"]})";
    ASSERT_GT(secrets.size(), 4 * wire::maxFrameLength);
    finish(session.start({{"secrets", secrets}, {"small", "s"}}));
    ASSERT_TRUE(reaches(session, TunnelStatus::connected));
    const auto hashes = ask(session, "fake:option-hashes");
    ASSERT_TRUE(hashes.has_value());
    EXPECT_EQ(clientcore::json::parse(hashes->toStdString()),
              (clientcore::json::Json{{"secrets", std::to_string(std::hash<std::string>{}(secrets))},
                                      {"small", std::to_string(std::hash<std::string>{}("s"))}}));
    session.stop();
    ASSERT_TRUE(reaches(session, TunnelStatus::disconnected));

    const auto refusal = [&](std::size_t bytes) -> std::string {
        try {
            finish(session.start({{"secrets", std::string(bytes, 'k')}}));
        } catch (const TunnelSystemError& error) {
            EXPECT_EQ(error.errorCase(), TunnelSystemError::Case::invalidConfiguration);
            return error.message();
        }
        return "started";
    };
    // Too large for the client to send; then fits the service's frame, but not the tunnel's
    // with the configuration beside the options.
    for (const auto bytes : {wire::maxStartFrameLength, wire::maxStartFrameLength - 200}) {
        const auto message = refusal(bytes);
        EXPECT_NE(message.find("64 MiB"), std::string::npos) << bytes << ": " << message;
    }
    EXPECT_NE(log().find("do not fit the tunnel's start frame"), std::string::npos);
    EXPECT_EQ(log().find("Kx7-pw-"), std::string::npos);
    EXPECT_EQ(log().find("kkkk"), std::string::npos);
    EXPECT_EQ(session.status(), TunnelStatus::disconnected);
    // The service still serves the same client.
    EXPECT_EQ(finish(client->loadAll()).size(), 1u);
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

TEST_F(TunnelServiceProcessTests, ConnectionsThatTheServiceStoppedReadingAreReleasedOnceTheirClientCloses) {
    // Another uid when this test may switch to one, so that it also shows another user served.
    const uid_t attacker = ::getuid() == 0 ? 65534 : ::getuid();
    startDaemon();
    const auto base = openDescriptors(daemon.pid());
    const auto socketPath = settings.socketPath;
    const int attack = runAs(attacker, [&] {
        // As many greeted connections as a uid may hold, each pipelining requests and reading
        // none, until the service stops reading every one of them; leaving closes them all.
        std::vector<std::unique_ptr<RawClient>> connections;
        std::vector<pollfd> waiting;
        for (int i = 0; i < 256; ++i) {
            auto connection = std::make_unique<RawClient>(socketPath);
            if (!connection->connected() || !connection->hello()) return 1;
            ::fcntl(connection->fd(), F_SETFL, O_NONBLOCK);
            waiting.push_back({connection->fd(), POLLOUT, 0});
            connections.push_back(std::move(connection));
        }
        std::string burst;
        for (int i = 0; i < 256; ++i)
            burst += wire::encodeFrame({std::string(wire::frametypes::loadAll), 7, "", false});
        std::vector<std::size_t> sent(connections.size(), 0);
        while (::poll(waiting.data(), waiting.size(), 1000) > 0) {
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if ((waiting[i].revents & POLLOUT) == 0) continue;
                const auto count =
                    ::send(waiting[i].fd, burst.data() + sent[i], burst.size() - sent[i], MSG_NOSIGNAL);
                if (count < 0 && errno == EAGAIN) continue;
                if (count < 0) return 2;
                sent[i] = (sent[i] + static_cast<std::size_t>(count)) % burst.size();
            }
        }
        return 0;
    });
    ASSERT_EQ(attack, 0);
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(daemon.pid()) <= base + 2; }, releaseBound))
        << openDescriptors(daemon.pid()) << " descriptors held, " << base << " before";
    EXPECT_EQ(runAs(attacker, [&] { return servedOnce(socketPath); }), 0);
    EXPECT_EQ(finish(makeClient()->loadAll()).size(), 0u);
}

}  // namespace
}  // namespace tavorin::daemon::test
