/*
 * Spreads probes over a few workers, each a thread with its own epoll set, probe table and command
 * queue. start() and cancel() only queue a command; on the thread, begin() takes an address
 * literal straight to connectNext(), while resolve() gives a name its own c-ares channel, whose
 * addresses get there through connectResolved(). The end of a handshake arrives as an epoll event,
 * and finish() removes the probe, closes what it holds and reports. The mutex guards just the
 * command queue and the stop flag, because the probe tables are touched on the worker thread
 * alone.
 */
#include "Platform/TcpHandshakeProber.h"

#include <ares.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavorin {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Room for either family; length is the size of the one stored, as connect() expects it.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

bool isLoopback(const Address& address) {
    if (address.storage.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address.storage);
        return (ntohl(ipv4.sin_addr.s_addr) >> 24) == 127;
    }
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
    if (IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr)) return ipv6.sin6_addr.s6_addr[12] == 127;
    return IN6_IS_ADDR_LOOPBACK(&ipv6.sin6_addr);
}

std::optional<Address> addressLiteral(std::string_view host, std::uint16_t port) {
    // Turns [::1] into ::1, since inet_pton() takes no brackets. The length is tested first
    // because front() and back() need a non-empty view.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // inet_pton() needs a terminated string, which a view does not promise.
    const std::string text(host);
    Address address;
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address.storage);
    if (inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
        return address;
    }
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address.storage);
    if (inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr) == 1) {
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

// Another address of the same name may still be reachable.
bool triesNextAddress(int error) {
    // A refused connection is not among these: the host was reached and gave its answer, so the
    // probe ends there.
    return error == ENETUNREACH || error == EHOSTUNREACH || error == EADDRNOTAVAIL || error == EAFNOSUPPORT;
}

// Binding the queries of a local resolver (a stub on 127.0.0.53, say) to an outside interface
// would make every lookup fail; such a resolver sends its own queries.
bool usesLoopbackNameServer(ares_channel channel) {
    ares_addr_port_node* servers = nullptr;
    // A list that cannot be read counts as not loopback, and the queries are then bound to the
    // device.
    if (ares_get_servers_ports(channel, &servers) != ARES_SUCCESS) return false;
    bool loopback = false;
    for (const ares_addr_port_node* server = servers; server != nullptr; server = server->next) {
        if (server->family == AF_INET) {
            // One loopback server is enough, because the device is set for the whole channel and
            // not for each server.
            loopback = loopback || (ntohl(server->addr.addr4.s_addr) >> 24) == 127;
        } else if (server->family == AF_INET6) {
            in6_addr ipv6;
            std::memcpy(&ipv6, &server->addr.addr6, sizeof ipv6);
            loopback = loopback || IN6_IS_ADDR_LOOPBACK(&ipv6);
        }
    }
    ares_free_data(servers);
    return loopback;
}

}  // namespace

class TcpHandshakeProber::Worker {
   public:
    Worker(Done done, Options options) : done_(std::move(done)), options_(std::move(options)) {
        static std::once_flag aresReady;
        // The library's global setup must not run twice at once, and there are several workers and
        // possibly several probers, so one flag serves the whole process.
        std::call_once(aresReady, [] { ares_library_init(ARES_LIB_INIT_ALL); });
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("no epoll for the latency prober");
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
        // Started last: run() uses both descriptors from its first pass.
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "tavorin.latency");
    }

    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The order matters: the flag is set before the wake so that the thread sees it, and the
        // descriptors are closed only after the join, as the thread may still be waiting on them.
        wake();
        thread_.join();
        close(wake_);
        close(epoll_);
    }

    void start(ProbeId id, std::string host, std::uint16_t port, std::string device) {
        enqueue(Command{id, false, std::move(host), port, std::move(device)});
    }

    void cancel(ProbeId id) { enqueue(Command{id, true, {}, 0, {}}); }

    std::size_t connectingSockets() const { return connectingCount_.load(); }

   private:
    struct Command {
        ProbeId id;
        bool cancel;
        std::string host;
        std::uint16_t port;
        std::string device;
    };

    // What a c-ares callback gets back: its worker and probe.
    struct LookupContext {
        Worker* worker;
        ProbeId id;
    };

    struct Probe {
        ProbeId id = 0;
        std::uint16_t port = 0;
        std::string device;
        SteadyClock::time_point started;
        ares_channel channel = nullptr;
        std::unique_ptr<LookupContext> lookup;
        std::vector<Address> addresses;
        std::size_t nextAddress = 0;
        int socket = -1;
    };

    void enqueue(Command command) {
        bool wasEmpty = false;
        {
            std::lock_guard lock(mutex_);
            wasEmpty = commands_.empty();
            commands_.push_back(std::move(command));
        }
        // The worker takes every queued command when it wakes: one wake per batch.
        if (wasEmpty) wake();
    }

    void wake() {
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // Only an overflowing counter fails, and that one is readable already.
        }
    }

    void run() {
        std::array<epoll_event, 64> events;
        for (;;) {
            // With more than 64 descriptors ready, the rest are reported on the next pass, because
            // the set is level-triggered.
            const int ready = epoll_wait(epoll_, events.data(), events.size(), nextLookupTimeout());
            for (int at = 0; at < ready; ++at) {
                const int fd = events[at].data.fd;
                if (fd == wake_) {
                    std::uint64_t count = 0;
                    // Reading resets the counter; left alone, it would stay readable and
                    // epoll_wait() would return at once on every pass.
                    if (read(wake_, &count, sizeof count) < 0) count = 0;
                } else if (const auto found = connecting_.find(fd); found != connecting_.end()) {
                    handshakeEnded(found->second);
                } else if (const auto lookup = lookupSockets_.find(fd); lookup != lookupSockets_.end()) {
                    lookupSocketReady(lookup->second, fd, events[at].events);
                }
            }
            processLookupTimeouts();
            // A stop ends the loop here, and the probes left over are then closed without a
            // report.
            if (!takeCommands()) break;
        }
        while (!probes_.empty()) finish(probes_.begin()->first, std::nullopt, false);
    }

    // False once the worker is to stop.
    bool takeCommands() {
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            // Commands still queued at a stop are dropped, and their probes never begin.
            if (stopping_) return false;
            // Swapping keeps the lock short and leaves the queue empty, so the next enqueue()
            // wakes the thread again. Commands run in the order they were queued, so a cancel
            // finds the probe its start created.
            commands.swap(commands_);
        }
        for (Command& command : commands) {
            if (command.cancel) {
                // An id that has already finished is no longer in the table, and finish() ignores
                // it.
                finish(command.id, std::nullopt, false);
            } else {
                begin(command);
            }
        }
        return true;
    }

    void begin(Command& command) {
        auto owned = std::make_unique<Probe>();
        // Stays valid when the pointer moves into the table, since the probe itself does not move.
        Probe& probe = *owned;
        probe.id = command.id;
        probe.port = command.port;
        probe.device = std::move(command.device);
        // The clock starts when the worker takes the command, so time spent in the queue is not
        // counted.
        probe.started = SteadyClock::now();
        // Entered before any connecting: connectNext() may call finish() right away, which looks
        // the probe up here and destroys it. Nothing may touch the probe after that call.
        probes_.emplace(probe.id, std::move(owned));
        if (std::optional<Address> literal = addressLiteral(command.host, command.port)) {
            probe.addresses.push_back(*literal);
            connectNext(probe);
            return;
        }
        resolve(probe, command.host);
    }

    void resolve(Probe& probe, const std::string& host) {
        // c-ares keeps this raw pointer for the life of the channel, so the probe owns the
        // context. It carries the id and not the probe's address, so a callback for a removed
        // probe simply finds nothing.
        probe.lookup = std::make_unique<LookupContext>(LookupContext{this, probe.id});
        ares_options options{};
        options.sock_state_cb = &Worker::lookupSocketState;
        options.sock_state_cb_data = probe.lookup.get();
        // One channel per probe: each can be bound to its own device, and ending one lookup leaves
        // the others running.
        if (ares_init_options(&probe.channel, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
            // closeLookup() takes null to mean that there is no channel to destroy.
            probe.channel = nullptr;
            finish(probe.id, std::nullopt, true);
            return;
        }
        if (!options_.nameServers.empty() &&
            ares_set_servers_ports_csv(probe.channel, options_.nameServers.c_str()) != ARES_SUCCESS) {
            finish(probe.id, std::nullopt, true);
            return;
        }
        if (!probe.device.empty() && !usesLoopbackNameServer(probe.channel))
            ares_set_local_dev(probe.channel, probe.device.c_str());
        ares_addrinfo_hints hints{};
        hints.ai_flags = ARES_AI_NOSORT;  // sorting would open unbound sockets
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        ares_getaddrinfo(probe.channel, host.c_str(), nullptr, &hints, &Worker::lookupDone,
                         probe.lookup.get());
        // The callback may already have run inside the call above, for instance for a name in the
        // hosts file. With no query pending, nothing else might wake the loop to carry on. The
        // probe may be gone afterwards.
        connectResolved();
    }

    // c-ares calls back from inside its own calls, where its channel must stay: the lookup
    // only notes its addresses here, and connectResolved() goes on afterwards.
    static void lookupDone(void* argument, int status, int, ares_addrinfo* result) {
        const auto* context = static_cast<LookupContext*>(argument);
        Worker& worker = *context->worker;
        const auto found = worker.probes_.find(context->id);
        // Destroying a channel calls back with ARES_EDESTRUCTION for a pending query. That is the
        // probe's own end, so it must not be queued as resolved.
        if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED || found == worker.probes_.end()) {
            if (result != nullptr) ares_freeaddrinfo(result);
            return;
        }
        Probe& probe = *found->second;
        if (status == ARES_SUCCESS && result != nullptr) {
            for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
                if ((node->ai_family != AF_INET && node->ai_family != AF_INET6) ||
                    node->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                Address address;
                std::memcpy(&address.storage, node->ai_addr, node->ai_addrlen);
                address.length = node->ai_addrlen;
                // No service was passed to the lookup, so the port is filled in here, in network
                // order.
                const std::uint16_t port = htons(probe.port);
                if (node->ai_family == AF_INET) {
                    reinterpret_cast<sockaddr_in&>(address.storage).sin_port = port;
                } else {
                    reinterpret_cast<sockaddr_in6&>(address.storage).sin6_port = port;
                }
                probe.addresses.push_back(address);
            }
        }
        if (result != nullptr) ares_freeaddrinfo(result);
        // A failed lookup is queued as well, with no addresses: connectNext() then has nothing to
        // try and reports the failure.
        worker.resolved_.push_back(probe.id);
    }

    static void lookupSocketState(void* data, ares_socket_t fd, int readable, int writable) {
        const auto* context = static_cast<LookupContext*>(data);
        Worker& worker = *context->worker;
        const bool known = worker.lookupSockets_.contains(fd);
        // Neither direction wanted means that c-ares is done with the socket; it has to leave the
        // epoll set and the table before its number is used again.
        if (!readable && !writable) {
            if (known) epoll_ctl(worker.epoll_, EPOLL_CTL_DEL, fd, nullptr);
            worker.lookupSockets_.erase(fd);
            return;
        }
        epoll_event event{};
        event.events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
        event.data.fd = fd;
        // c-ares repeats this call whenever its interest changes; a descriptor already in the set
        // must be modified, since adding it twice fails.
        epoll_ctl(worker.epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
        worker.lookupSockets_[fd] = context->id;
    }

    void lookupSocketReady(ProbeId id, int fd, std::uint32_t events) {
        const auto found = probes_.find(id);
        // An earlier event of the same pass may have ended this lookup.
        if (found == probes_.end() || found->second->channel == nullptr) return;
        // Errors and hangups are passed on as readable, so that c-ares reads, meets the error and
        // can turn to another server or give up.
        const bool readable = (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0;
        const bool writable = (events & EPOLLOUT) != 0;
        ares_process_fd(found->second->channel, readable ? fd : ARES_SOCKET_BAD,
                        writable ? fd : ARES_SOCKET_BAD);
        connectResolved();
    }

    int nextLookupTimeout() {
        std::optional<std::chrono::milliseconds> next;
        for (const auto& [id, probe] : probes_) {
            if (probe->channel == nullptr) continue;
            timeval wait{};
            if (ares_timeout(probe->channel, nullptr, &wait) == nullptr) continue;
            // Rounded up to whole milliseconds: 1200 microseconds become (1200 + 999) / 1000 = 2.
            // Rounded down, the wait would end before the deadline and the loop would spin until
            // it passed.
            const std::chrono::milliseconds left{wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000};
            next = std::min(next.value_or(left), left);
        }
        // -1 waits without limit: sockets that are connecting set no timeout of their own.
        return next ? static_cast<int>(next->count()) : -1;
    }

    void processLookupTimeouts() {
        std::vector<ares_channel> channels;
        for (const auto& [id, probe] : probes_) {
            if (probe->channel != nullptr) channels.push_back(probe->channel);
        }
        // No descriptor is named, so only expired queries are handled. Callbacks in this loop just
        // queue ids, and channels are destroyed in connectResolved() afterwards, so the collected
        // pointers hold.
        for (ares_channel channel : channels) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        connectResolved();
    }

    void connectResolved() {
        while (!resolved_.empty()) {
            const ProbeId id = resolved_.front();
            resolved_.pop_front();
            const auto found = probes_.find(id);
            if (found == probes_.end()) continue;
            Probe& probe = *found->second;
            // The addresses have been copied into the probe, so the channel can go before the
            // first connection is tried.
            closeLookup(probe);
            connectNext(probe);
        }
    }

    void closeLookup(Probe& probe) {
        if (probe.channel == nullptr) return;
        // This may call both callbacks once more, so the lookup context must still be alive here.
        ares_destroy(probe.channel);
        probe.channel = nullptr;
        std::erase_if(lookupSockets_, [&](const auto& entry) { return entry.second == probe.id; });
    }

    void connectNext(Probe& probe) {
        while (probe.nextAddress < probe.addresses.size()) {
            // The index moves on before the attempt, so a later call from handshakeEnded()
            // continues with the next address. The start time stays the same: failed attempts
            // count towards the reported time.
            const Address& address = probe.addresses[probe.nextAddress++];
            const int fd =
                socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
            if (fd < 0) break;
            // A probe only times the handshake: closing it with a reset spares both ends the
            // closing exchange and leaves no socket waiting out TIME_WAIT here.
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            if (!probe.device.empty() && !isLoopback(address) &&
                setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, probe.device.c_str(),
                           static_cast<socklen_t>(probe.device.size())) != 0) {
                // Unbound, the probe could take the tunnel: no probe rather than a wrong one.
                close(fd);
                break;
            }
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
                close(fd);
                // The probe no longer exists after this call, hence the return.
                finish(probe.id, SteadyClock::now() - probe.started, true);
                return;
            }
            // Saved at once, because close() may overwrite errno.
            const int error = errno;
            if (error == EINPROGRESS) {
                epoll_event event{};
                // A socket becomes writable when its handshake succeeds and also when it fails;
                // handshakeEnded() tells the two apart.
                event.events = EPOLLOUT;
                event.data.fd = fd;
                epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
                probe.socket = fd;
                connecting_[fd] = probe.id;
                connectingCount_.store(connecting_.size());
                return;
            }
            close(fd);
            if (!triesNextAddress(error)) break;
        }
        // Reached when no address is left, when the lookup gave none, or after an error that
        // another address would not cure.
        finish(probe.id, std::nullopt, true);
    }

    void handshakeEnded(ProbeId id) {
        const auto found = probes_.find(id);
        if (found == probes_.end()) return;
        Probe& probe = *found->second;
        // Taken first, so that the system calls below do not add to the measured time.
        const auto elapsed = SteadyClock::now() - probe.started;
        int error = 0;
        socklen_t length = sizeof error;
        // The result of a non-blocking connect is kept on the socket: 0 means connected, otherwise
        // it is the errno value.
        if (getsockopt(probe.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        closeSocket(probe);
        if (error == 0) {
            finish(id, elapsed, true);
        } else if (triesNextAddress(error)) {
            connectNext(probe);
        } else {
            finish(id, std::nullopt, true);
        }
    }

    void closeSocket(Probe& probe) {
        if (probe.socket < 0) return;
        close(probe.socket);  // leaves the epoll set with it
        connecting_.erase(probe.socket);
        connectingCount_.store(connecting_.size());
        // Makes a second call harmless: finish() closes again after handshakeEnded() has done so.
        probe.socket = -1;
    }

    void finish(ProbeId id, std::optional<std::chrono::nanoseconds> elapsed, bool report) {
        const auto found = probes_.find(id);
        if (found == probes_.end()) return;
        // Moved out before the entry is erased, so the probe and its lookup context outlive the
        // channel, while callbacks from its destruction no longer find the id.
        std::unique_ptr<Probe> probe = std::move(found->second);
        probes_.erase(found);
        closeSocket(*probe);
        closeLookup(*probe);
        // Last, when socket and channel are closed. It runs on the worker thread, so a slow
        // callback holds up the worker's other probes.
        if (report) done_(id, elapsed);
    }

    Done done_;
    Options options_;
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    // Worker thread only from here.
    std::unordered_map<ProbeId, std::unique_ptr<Probe>> probes_;
    // Socket to probe, for handshakes under way; a descriptor is here exactly as long as its
    // probe's socket is set.
    std::unordered_map<int, ProbeId> connecting_;
    // connecting_.size() for other threads; it drops only once the socket is closed.
    std::atomic<std::size_t> connectingCount_{0};
    std::unordered_map<int, ProbeId> lookupSockets_;
    // Probes whose lookup has ended, filled inside c-ares callbacks and emptied by
    // connectResolved().
    std::deque<ProbeId> resolved_;
    std::thread thread_;
};

// A handshake costs the prober nothing but waiting on a real network, yet all of the kernel's
// work when the peer is near (loopback, a LAN): a few workers keep such probes from queueing
// behind one thread.
std::size_t TcpHandshakeProber::workerCount() {
    // hardware_concurrency() may return 0 when the number is unknown, which becomes 1; 16 becomes
    // 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

TcpHandshakeProber::TcpHandshakeProber(Done done, Options options) {
    const std::size_t count = workerCount();
    workers_.reserve(count);
    // Each worker holds its own copy of `done`, and the copies may run at the same time on
    // different threads.
    for (std::size_t at = 0; at < count; ++at) workers_.push_back(std::make_unique<Worker>(done, options));
}

// Defined here, where Worker is complete. Each worker joins its thread, so the prober must not be
// destroyed from inside `done`.
TcpHandshakeProber::~TcpHandshakeProber() = default;

// Probes go to the workers in turn; an identifier names its worker.
TcpHandshakeProber::Worker& TcpHandshakeProber::workerOf(ProbeId id) {
    // With 4 workers, id 6 belongs to worker 2 for both start and cancel, which keeps the two in
    // order in one queue.
    return *workers_[id % workers_.size()];
}

TcpHandshakeProber::ProbeId TcpHandshakeProber::start(std::string host, std::uint16_t port,
                                                      std::string device) {
    // Atomic, so threads may start probes side by side. `done` can run for this id before start()
    // has returned it.
    const ProbeId id = nextId_++;
    workerOf(id).start(id, std::move(host), port, std::move(device));
    return id;
}

void TcpHandshakeProber::cancel(ProbeId id) { workerOf(id).cancel(id); }

std::size_t TcpHandshakeProber::connectingSockets() const {
    std::size_t count = 0;
    // The counters are read one after another while the workers go on, so the sum is not a
    // snapshot of one moment.
    for (const auto& worker : workers_) count += worker->connectingSockets();
    return count;
}

}  // namespace tavorin
