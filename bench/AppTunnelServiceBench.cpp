// The tunnel service's relay and fan-out, measured through the real programs: tavorin-tunneld
// with the fake tunnel, driven by the application's client.
//  - ProviderMessageRoundTrip: one provider message client -> service -> tunnel -> client.
//  - BareTwoHopEcho: the same two hops with nothing but Unix sockets (a relay process and an
//    echo process), the floor the relay is compared with in the same run.
//  - StatusFanOut50Clients: 50 clients of one uid follow a status change; every change must
//    reach all of them.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/TunnelServiceClient.h"

namespace {

using namespace tavorin;

// Both round-trip benchmarks send this same payload, so their times compare like with like.
constexpr const char* message = "stats-v1";
// Counts the characters of the message without its terminating null; the echo benchmark writes and
// reads exactly this many bytes, so the two constants must change together.
constexpr std::size_t messageLength = 8;

// Runs the event loop until `done` holds (at most 10 s).
bool spinUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QTimer limit;
    bool timedOut = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        loop.quit();
    });
    // Testing before the loop starts lets a condition that already holds return at once, without a
    // turn of the event loop.
    if (done()) return true;
    // A zero interval fires on each pass of the event loop, so the condition is tested again soon
    // after the events that may have changed it, at the price of a busy processor while waiting.
    poll.start(0);
    limit.start(10000);
    loop.exec();
    return !timedOut;
}

// Lets plain blocking code wait for a coroutine: a wrapper coroutine records the outcome in locals
// while spinUntil delivers the events the task depends on. An empty result means that the task
// threw or that 10 s passed.
template <typename T>
std::optional<T> await(QCoro::Task<T> task) {
    std::optional<T> result;
    bool failed = false;
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the closure is a named local that lives for as long as the loop spins.
    auto run = [&]() -> QCoro::Task<> {
        try {
            result = co_await task;
        } catch (...) {
            failed = true;
        }
    };
    auto running = run();
    spinUntil([&] { return result.has_value() || failed; });
    return result;
}

// With no value to carry, a flag stands for success; false covers both an exception and the 10 s
// limit.
bool await(QCoro::Task<void> task) {
    bool done = false;
    bool failed = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await task;
            done = true;
        } catch (...) {
            failed = true;
        }
    };
    auto running = run();
    spinUntil([&] { return done || failed; });
    return done;
}

// tavorin-tunneld in a scratch tree, with one running fake tunnel.
struct RunningService {
    // Declared first and so destroyed last: the directory outlives the client and the process that
    // use it.
    QTemporaryDir scratch;
    QProcess daemon;
    std::string socketPath;
    std::unique_ptr<TunnelServiceClient> client;
    std::shared_ptr<TunnelConfiguration> configuration;

    // Gives up with false at the first checked step that fails; the destructor then still stops
    // whatever was started.
    bool start() {
        const auto root = scratch.path().toStdString();
        socketPath = root + "/run/tunneld.sock";
        std::filesystem::create_directory(root + "/run");
        std::filesystem::create_directory(root + "/shared");
        ::chmod((root + "/shared").c_str(), 0700);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Standard output is discarded so that the service cannot mix its lines into the results
        // printed by this process.
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.start(PELLUX_TUNNELD,
                     {"--socket", QString::fromStdString(socketPath), "--state-dir",
                      QString::fromStdString(root + "/state"), "--tunnel", PELLUX_FAKE_TUNNEL});
        if (!daemon.waitForStarted()) return false;
        // A started process need not be listening yet, so the socket's appearance is awaited
        // before a client is made for it.
        spinUntil([&] { return std::filesystem::exists(socketPath); });
        // The service logs to stderr; keep the benchmark's output readable.
        client = std::make_unique<TunnelServiceClient>(TunnelServiceOptions{socketPath, ::getuid()});
        configuration = client->makeConfiguration();
        TunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = "com.tavorin.client.PacketTunnel";
        protocol.providerConfiguration = {{"sharedDirectory", root + "/shared"}};
        configuration->protocolConfiguration = protocol;
        configuration->isEnabled = true;
        if (!await(client->save(configuration))) return false;
        if (!await(configuration->connection().start({{"secrets", "{}"}}))) return false;
        // The start request returning is not taken as a running tunnel; the benchmarks begin from
        // the connected status.
        return spinUntil([&] { return configuration->connection().status() == TunnelStatus::connected; });
    }

    // Asks the service to end and gives it 5 s; if it is still running after that, QProcess kills
    // it when the member is destroyed.
    ~RunningService() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

// Only one message is under way at a time, so the figure is latency, not throughput.
void BM_ProviderMessageRoundTrip(benchmark::State& state) {
    RunningService service;
    if (!service.start()) return state.SkipWithError("the service did not start");
    auto& session = service.configuration->connection();
    QEventLoop loop;
    for (auto _ : state) {
        bool answered = false;
        session.sendProviderMessage(message, [&](std::optional<QByteArray>) {
            answered = true;
            loop.quit();
        });
        // A reply delivered inside the send call would have quit a loop not yet running, and
        // entering it then would wait for good; hence the flag.
        if (!answered) loop.exec();
    }
}
// Most of the work happens in other processes, which this one's CPU time would not show, so wall
// time is used.
BENCHMARK(BM_ProviderMessageRoundTrip)->UseRealTime();

// Runs in a forked child until end of file, an error or a short write. It leaves through _exit so
// that the parent's exit handlers and buffered output are not run a second time.
[[noreturn]] void echo(int fd) {
    char buffer[4096];
    for (;;) {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0 || ::write(fd, buffer, static_cast<std::size_t>(count)) != count) ::_exit(0);
    }
}

[[noreturn]] void relay(int left, int right) {
    pollfd both[2] = {{left, POLLIN, 0}, {right, POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (::poll(both, 2, -1) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
            // A hang-up counts as readable too: the read then returns the remaining bytes or 0,
            // and 0 ends the process.
            if (!(both[side].revents & (POLLIN | POLLHUP))) continue;
            const auto count = ::read(both[side].fd, buffer, sizeof buffer);
            // 1 - side picks the opposite socket: bytes read from entry 0 go to entry 1, and the
            // reverse.
            if (count <= 0 || ::write(both[1 - side].fd, buffer, static_cast<std::size_t>(count)) != count)
                ::_exit(0);
        }
    }
}

void BM_BareTwoHopEcho(benchmark::State& state) {
    int clientSide[2];
    int tunnelSide[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, clientSide) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, tunnelSide) != 0)
        return state.SkipWithError("socketpair");
    // The path is clientSide[0] to clientSide[1] in the relay, then tunnelSide[0] to tunnelSide[1]
    // in the echo process, and back. Each child also inherits ends it does not use, so closing the
    // parent's end need not give end of file; the children are therefore stopped by signal and
    // reaped.
    const pid_t echoer = ::fork();
    if (echoer == 0) echo(tunnelSide[1]);
    const pid_t relayer = ::fork();
    if (relayer == 0) relay(clientSide[1], tunnelSide[0]);
    ::close(clientSide[1]);
    ::close(tunnelSide[0]);
    ::close(tunnelSide[1]);
    char buffer[messageLength];
    for (auto _ : state) {
        if (::write(clientSide[0], message, messageLength) != static_cast<ssize_t>(messageLength))
            return state.SkipWithError("write");
        std::size_t received = 0;
        // A stream socket keeps no message boundaries: if 3 bytes arrive first, the next read asks
        // for the remaining 5.
        while (received < messageLength) {
            const auto count = ::read(clientSide[0], buffer + received, messageLength - received);
            if (count <= 0) return state.SkipWithError("read");
            received += static_cast<std::size_t>(count);
        }
    }
    ::close(clientSide[0]);
    ::kill(echoer, SIGTERM);
    ::kill(relayer, SIGTERM);
    ::waitpid(echoer, nullptr, 0);
    ::waitpid(relayer, nullptr, 0);
}
BENCHMARK(BM_BareTwoHopEcho)->UseRealTime();

void BM_StatusFanOut50Clients(benchmark::State& state) {
    constexpr int followers = 50;
    RunningService service;
    if (!service.start()) return state.SkipWithError("the service did not start");
    std::vector<std::unique_ptr<TunnelServiceClient>> clients;
    std::vector<std::shared_ptr<TunnelConfiguration>> followed;
    long long seen = 0;
    for (int index = 0; index < followers; ++index) {
        clients.push_back(
            std::make_unique<TunnelServiceClient>(TunnelServiceOptions{service.socketPath, ::getuid()}));
        auto loaded = await(clients.back()->loadAll());
        if (!loaded || loaded->size() != 1) return state.SkipWithError("a follower could not load");
        followed.push_back(loaded->front());
        // Connected only after loading, so signals emitted while the follower loads stay out of
        // the count.
        QObject::connect(clients.back().get(), &TunnelSystem::statusDidChange,
                         [&](TunnelSession*) { ++seen; });
    }
    auto& session = service.configuration->connection();
    long long changes = 0;
    for (auto _ : state) {
        // The fake tunnel reports the status it is told: reasserting, then connected again.
        const auto next = changes % 2 == 0 ? TunnelStatus::reasserting : TunnelStatus::connected;
        session.sendProviderMessage(next == TunnelStatus::reasserting ? "fake:status 4" : "fake:status 3",
                                    [](std::optional<QByteArray>) {});
        ++changes;
        // The iteration lasts until the slowest follower shows the new status. The tunnel starts
        // out connected, so change 0 goes to reasserting, change 1 back to connected, and each one
        // is a real transition.
        const bool all = spinUntil([&] {
            for (const auto& configuration : followed)
                if (configuration->connection().status() != next) return false;
            return true;
        });
        if (!all) return state.SkipWithError("a follower missed a change");
    }
    // The statuses alone would not reveal a repeated signal, so the total is compared as well: 3
    // changes must give 150 notifications, and a count that has overshot fails like one that falls
    // short.
    spinUntil([&] { return seen == changes * followers; });
    if (seen != changes * followers) return state.SkipWithError("not every change reached every follower");
    state.counters["followers"] = followers;
    state.counters["notifications"] = static_cast<double>(seen);
}
BENCHMARK(BM_StatusFanOut50Clients)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // Timers, sockets and event loops need the application object, so it is created before the
    // benchmarks run and outlives them.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
