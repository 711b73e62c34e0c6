#pragma once
// Times plain TCP handshakes on a few worker threads: names resolved through c-ares, sockets
// connected without blocking and watched with epoll. Every socket and name query can be
// bound to one interface, so that a probe never goes through the tunnel. Plain C++.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavorin {

class TcpHandshakeProber {
   public:
    using ProbeId = std::uint64_t;
    // Called on one of the worker threads with the time from the start of the probe (name resolution
    // included) to the completed handshake, or nothing when the probe failed.
    using Done = std::function<void(ProbeId, std::optional<std::chrono::nanoseconds>)>;

    struct Options {
        // Name servers as c-ares reads them ("127.0.0.1:5353,..."); empty: the system's.
        std::string nameServers;
    };

    explicit TcpHandshakeProber(Done done, Options options = {});
    // Stops the workers; every socket and name query still open is closed.
    ~TcpHandshakeProber();
    TcpHandshakeProber(const TcpHandshakeProber&) = delete;
    TcpHandshakeProber& operator=(const TcpHandshakeProber&) = delete;

    // Starts probing `host` (a name or an address literal) at `port`, bound to the interface
    // named `device` unless that is empty or the address is a loopback one. Refused and
    // unreachable end the probe at once; it has no limit of its own (the caller cancels it).
    ProbeId start(std::string host, std::uint16_t port, std::string device);
    // Ends the probe soon on the worker, closing its socket or name query; `done` is not
    // called for it afterwards, unless it was already on its way.
    void cancel(ProbeId id);
    // Sockets open with a handshake under way, on every worker: what the prober itself holds,
    // where the kernel's tables list every process's sockets and not as one snapshot.
    std::size_t connectingSockets() const;

   private:
    class Worker;

    static std::size_t workerCount();
    Worker& workerOf(ProbeId id);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<ProbeId> nextId_{1};
};

}  // namespace tavorin
