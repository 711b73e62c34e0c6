// Latency probes against 1,000 loopback listeners, next to ceil(1000 / 8) = 125 tests of one
// node each, in the same run: with 8 handshakes in flight, the whole list should take no
// more than about 1.5 times the 125 single handshakes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "Platform/Clock.h"
#include "Tunnel/NodeLatency.h"

namespace {

using tavorin::NodeLatency;

// Listeners that accept nothing while timed; their queues are emptied between runs.
class Listeners {
   public:
    explicit Listeners(int count) {
        for (int at = 0; at < count; ++at) {
            // The kernel completes handshakes for a listening socket without an accept, so no
            // server thread is needed. Non-blocking mode is what lets `drain` stop at an empty
            // queue.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Connections stay queued until drained, and one listener takes 125 tests in an
            // iteration, so the backlog is large; the kernel may cap it.
            listen(fd, 4096);
            socklen_t length = sizeof address;
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
            sockets_.push_back(fd);
            clientcore::NodeProfile node;
            // Every node shares the host, so the random id and the port tell them apart.
            node.id = clientcore::Uuid::random();
            node.host = "127.0.0.1";
            node.port = ntohs(address.sin_port);
            nodes.push_back(node);
        }
    }
    ~Listeners() {
        for (const int fd : sockets_) close(fd);
    }
    void drain() {
        for (const int fd : sockets_) {
            // Accepts until the queue is empty, when the non-blocking accept returns -1; on a
            // blocking socket this would hang.
            for (int accepted; (accepted = accept(fd, nullptr, nullptr)) >= 0;) close(accepted);
        }
    }

    std::vector<clientcore::NodeProfile> nodes;

   private:
    std::vector<int> sockets_;
};

QCoreApplication& application() {
    // Static because Qt refers to argc and argv for as long as the application lives.
    static int argc = 1;
    static char name[] = "AppLatencyBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs one test to its end on the calling thread. Waiting for events sleeps between them instead
// of spinning, and needs the application object to exist.
void runTest(NodeLatency& latency, const std::vector<clientcore::NodeProfile>& nodes) {
    latency.test(nodes);
    while (latency.running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_probeThousandListeners(benchmark::State& state) {
    application();
    Listeners listeners(1000);
    tavorin::EventLoopClock clock;
    NodeLatency latency(clock, NodeLatency::Options{false, {}});
    for (auto _ : state) {
        runTest(latency, listeners.nodes);
        state.PauseTiming();
        // Untimed, so that accepting and closing up to a thousand sockets does not count as
        // probing.
        listeners.drain();
        state.ResumeTiming();
    }
}

void BM_oneHandshakeTimes125(benchmark::State& state) {
    application();
    Listeners listeners(1);
    tavorin::EventLoopClock clock;
    NodeLatency latency(clock, NodeLatency::Options{false, {}});
    for (auto _ : state) {
        // Each round ends before the next begins, so these handshakes never overlap.
        for (int round = 0; round < 125; ++round) runTest(latency, listeners.nodes);
        state.PauseTiming();
        listeners.drain();
        state.ResumeTiming();
    }
}

// Both benchmarks use the same fixed counts, 30 iterations in each of 3 repetitions, and wall
// time, since a probe mostly waits in the event loop.
BENCHMARK(BM_probeThousandListeners)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30)
    ->Repetitions(3);
BENCHMARK(BM_oneHandshakeTimes125)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30)
    ->Repetitions(3);

}  // namespace
