// The processes the service starts, with tavorin-tunneld, tavorin-tunnel and the fake engine
// each a process of its own as installed: how each starts, and that none outlives its end.
// This test process is a child subreaper, so anything of ours left behind becomes its child.
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DaemonProcess.h"
#include "EngineServiceFixture.h"

namespace tavorin::daemon::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<pid_t> childrenOf(pid_t pid) {
    const auto id = std::to_string(pid);
    std::istringstream list(fileText("/proc/" + id + "/task/" + id + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

// One field of /proc/PID/status ("SigBlk" ...).
std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream lines(fileText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + ":")) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return {};
}

std::string linkOf(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// Whether `pid` has ended (or ends within `limit`, serving events meanwhile), watched through
// a pidfd: it need not be our child.
bool ends(pid_t pid, std::chrono::milliseconds limit) {
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) return errno == ESRCH;
    const bool ended = waitUntil(
        [&] {
            pollfd waiting{descriptor, POLLIN, 0};
            return ::poll(&waiting, 1, 0) == 1;
        },
        limit);
    ::close(descriptor);
    return ended;
}

class ServiceChildren : public EngineServiceFixture {
   protected:
    void SetUp() override {
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        EngineServiceFixture::SetUp();
        useEngine({});
        settings.stopGrace = std::chrono::milliseconds(5000);  // so that no escalation ends anything
        daemon.start(settings);
        client = makeClient();
        configuration = saveConfiguration(*client);
        finish(configuration->connection().start(profileWithOneNode()));
        ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
        const auto tunnels = childrenOf(daemon.pid());
        ASSERT_EQ(tunnels.size(), 1u);
        tunnel = tunnels[0];
        const auto engines = childrenOf(tunnel);
        ASSERT_EQ(engines.size(), 1u);
        engine = engines[0];
    }

    // Processes of ours still running besides the service: orphans came to this process.
    // Those that have ended are reaped on the way.
    std::vector<pid_t> leftovers() {
        std::vector<pid_t> running;
        for (const pid_t child : childrenOf(::getpid())) {
            if (child == daemon.pid()) continue;
            if (statusField(child, "State").starts_with("Z"))
                ::waitpid(child, nullptr, 0);
            else
                running.push_back(child);
        }
        return running;
    }

    DaemonProcess daemon;
    std::unique_ptr<TunnelServiceClient> client;
    std::shared_ptr<TunnelConfiguration> configuration;
    pid_t tunnel = 0;
    pid_t engine = 0;
};

TEST_F(ServiceChildren, TheTunnelAndTheEngineStartWithNothingBlockedOrInheritedAndInTheRoot) {
    for (const pid_t pid : {daemon.pid(), tunnel})
        EXPECT_EQ(linkOf("/proc/" + std::to_string(pid) + "/cwd"), "/");
    for (const pid_t pid : {tunnel, engine}) EXPECT_EQ(statusField(pid, "SigBlk"), "0000000000000000") << pid;
    const std::string channel = linkOf("/proc/" + std::to_string(tunnel) + "/fd/3");
    ASSERT_THAT(channel, HasSubstr("socket:"));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(engine) + "/fd")) {
        EXPECT_NE(linkOf(entry.path()), channel) << "the engine holds the service's channel";
        EXPECT_NE(linkOf(entry.path()), shared()) << "the engine holds the user's directory";
    }
    // The tunnel leads a process group of its own, which its engine shares.
    EXPECT_EQ(::getpgid(tunnel), tunnel);
    EXPECT_EQ(::getpgid(engine), tunnel);
}

TEST_F(ServiceChildren, AStopEndsTheEngineWithSigtermWithinASecond) {
    configuration->connection().stop();
    EXPECT_TRUE(ends(engine, std::chrono::milliseconds(1000)));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    EXPECT_THAT(engineScript.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SIGTERM"));
    EXPECT_FALSE(finish(configuration->connection().fetchLastDisconnectError()));
    EXPECT_TRUE(ends(tunnel, 5s));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ServiceChildren, AKilledTunnelTakesItsEngineAlong) {
    ASSERT_EQ(::kill(tunnel, SIGKILL), 0);
    EXPECT_TRUE(ends(engine, 5s));
    EXPECT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    EXPECT_THAT(engineScript.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SIGTERM"));
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ServiceChildren, AStoppedServiceEndsEveryTunnelAndEngineCleanly) {
    ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
    ASSERT_TRUE(daemon.process.waitForFinished(15000));
    EXPECT_EQ(daemon.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.process.exitCode(), 0);
    EXPECT_TRUE(ends(tunnel, 5s));
    EXPECT_TRUE(ends(engine, 5s));
    EXPECT_THAT(engineScript.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SIGTERM"));
    EXPECT_THAT(leftovers(), IsEmpty());
}

}  // namespace
}  // namespace tavorin::daemon::test
