// Back-pressure of tavorin-tunneld, measured on the real program: one uid's round trip
// (hello once, then loadAll after loadAll) while the service is quiet, and while another uid
// runs the never-reading attack: 256 connections that send requests as fast as the service
// takes them and never read a reply. The service's resident memory is reported beside each.
// Goals: under the attack the round trip stays within 3x of the quiet one and the service stays
// under 64 MiB. Then the close: the attacker, every connection paused, exits; the time until the
// service holds no more descriptors than before the attack (bounded at 30 s; a connection still
// held then keeps its uid out until the service restarts). Run as root to give the attacker a uid
// of its own (65534).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Wire/Frame.h"
#include "Wire/Protocol.h"
#include "clientcore/support/Json.h"

namespace {

namespace wire = tavorin::wire;
constexpr uid_t attackerUid = 65534;
constexpr int attackConnections = 256;

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

std::string hello() {
    return wire::encodeFrame(
        {std::string(wire::frametypes::hello), 1, "", true},
        clientcore::json::dump(clientcore::json::Json{{"version", wire::protocolVersion}}));
}

// A blocking client that waits for each reply.
class Client {
   public:
    explicit Client(const std::string& path) : fd_(connectTo(path)) {
        if (fd_ >= 0 && writeAll(fd_, hello())) next();
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool roundTrip() {
        return writeAll(fd_, wire::encodeFrame({std::string(wire::frametypes::loadAll), ++id_, "", false})) &&
               next();
    }

   private:
    bool next() {
        for (;;) {
            if (auto frame = decoder_.next()) return frame->header.type == wire::frametypes::reply;
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) <= 0) return false;
            char buffer[65536];
            const auto count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) return false;
            decoder_.append(std::string_view(buffer, static_cast<std::size_t>(count)));
        }
    }
    int fd_;
    std::uint64_t id_ = 1;
    wire::FrameDecoder decoder_;
};

class Service {
   public:
    Service() {
        char pattern[] = "/tmp/tunneld-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::chmod(root_.c_str(), 0755);
        std::filesystem::create_directory(root_ + "/run");
        ::chmod((root_ + "/run").c_str(), 0755);
        socket_ = root_ + "/run/tunneld.sock";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl(PELLUX_TUNNELD, PELLUX_TUNNELD, "--socket", socket_.c_str(), "--state-dir",
                    (root_ + "/state").c_str(), "--tunnel", PELLUX_FAKE_TUNNEL, nullptr);
            ::_exit(127);
        }
        while (!std::filesystem::exists(socket_)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Service() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(root_);
    }
    const std::string& socket() const { return socket_; }

    std::size_t descriptors() const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
            (void)entry;
            ++count;
        }
        return count;
    }

    double residentMiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        return 0;
    }

   private:
    std::string root_;
    std::string socket_;
    pid_t pid_ = -1;
};

// The attacker: a process of its own uid whose connections send and never read. Once none of
// them has been writable for a second (the service reads none), it writes one byte to `paused`.
pid_t startNeverReadingAttack(const std::string& socket, int paused = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::getuid() == 0 && (::setgid(attackerUid) != 0 || ::setuid(attackerUid) != 0)) ::_exit(90);
    const std::string request = wire::encodeFrame({std::string(wire::frametypes::loadAll), 7, "", false});
    std::string burst;
    for (int i = 0; i < 256; ++i) burst += request;
    std::vector<pollfd> connections;
    std::vector<std::string> pending;
    for (int i = 0; i < attackConnections; ++i) {
        const int fd = connectTo(socket);
        if (fd < 0 || !writeAll(fd, hello())) continue;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        connections.push_back({fd, POLLOUT, 0});
        pending.push_back(burst);
    }
    // A connection the service closed (one it never greeted) is skipped from then on.
    for (;;) {
        const int ready = ::poll(connections.data(), connections.size(), 1000);
        if (ready < 0) ::_exit(1);
        if (ready == 0 && paused >= 0) {
            if (::write(paused, "p", 1) != 1) ::_exit(1);
            ::close(paused);
            paused = -1;
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if ((connections[i].revents & (POLLERR | POLLHUP)) != 0) connections[i].fd = -1;
            if ((connections[i].revents & POLLOUT) == 0 || connections[i].fd < 0) continue;
            const auto count =
                ::send(connections[i].fd, pending[i].data(), pending[i].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0 && errno != EAGAIN) connections[i].fd = -1;
            if (count > 0) pending[i].erase(0, static_cast<std::size_t>(count));
            if (pending[i].empty()) pending[i] = burst;
        }
    }
}

void roundTrips(benchmark::State& state, bool attacked) {
    Service service;
    std::optional<pid_t> attacker;
    if (attacked) {
        attacker = startNeverReadingAttack(service.socket());
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the attack at full strength
    }
    Client client(service.socket());
    double peak = service.residentMiB();
    for (auto _ : state) {
        if (!client.roundTrip()) {
            state.SkipWithError("the service did not answer");
            break;
        }
        peak = std::max(peak, service.residentMiB());
    }
    state.counters["serviceRSSMiB"] = peak;
    if (attacker) {
        ::kill(*attacker, SIGKILL);
        ::waitpid(*attacker, nullptr, 0);
    }
}

void ReleaseOfClosedPausedConnections(benchmark::State& state) {
    Service service;
    const std::size_t before = service.descriptors();
    double held = 0;
    for (auto _ : state) {
        int paused[2];
        if (::pipe2(paused, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t attacker = startNeverReadingAttack(service.socket(), paused[1]);
        ::close(paused[1]);
        char byte = 0;
        const bool allPaused = ::read(paused[0], &byte, 1) == 1;
        ::close(paused[0]);
        const auto closed = std::chrono::steady_clock::now();
        ::kill(attacker, SIGKILL);
        ::waitpid(attacker, nullptr, 0);
        while (service.descriptors() > before &&
               std::chrono::steady_clock::now() - closed < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count());
        held = std::max(held, static_cast<double>(service.descriptors()) - static_cast<double>(before));
        if (!allPaused) {
            state.SkipWithError("the attacker ended before its connections were paused");
            break;
        }
    }
    state.counters["heldDescriptors"] = held;
    state.counters["serviceRSSMiB"] = service.residentMiB();
}

void QuietRoundTrip(benchmark::State& state) { roundTrips(state, false); }
void RoundTripUnderNeverReadingAttack(benchmark::State& state) { roundTrips(state, true); }

BENCHMARK(QuietRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(RoundTripUnderNeverReadingAttack)->Unit(benchmark::kMicrosecond)->MinTime(5);
BENCHMARK(ReleaseOfClosedPausedConnections)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
