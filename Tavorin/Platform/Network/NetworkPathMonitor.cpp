/*
 * Turns the kernel's link, address and route messages into network paths for the started monitors.
 * PathReader reads them on its own thread into an RtnetlinkState, gathers changes into bursts and
 * publishes a path that differs from the last one. PathSource keeps that reader while there are
 * subscriptions and passes each path to their executors, which bring it to the handlers.
 * PathSource's fields are guarded by its mutex, and a subscription's cancelled flag by its running
 * mutex.
 */
#include "Platform/Network/NetworkPathMonitor.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Network/InterfaceTypes.h"
#include "Platform/Network/RtnetlinkState.h"

namespace tavorin {

namespace detail {

struct PathSubscription {
    NetworkPathMonitor::Executor executor;
    NetworkPathMonitor::Handler handler;
    // Held while the handler runs, so that cancel() from another thread waits for it.
    std::recursive_mutex running;
    bool cancelled = false;

    static void deliver(const std::shared_ptr<PathSubscription>& subscription, const NetworkPath& path) {
        // The queued call shares ownership, so it can run after its monitor is gone. The flag is
        // looked at when the call runs, not when it is queued, which stops calls still waiting at
        // cancel().
        subscription->executor([subscription, path] {
            std::lock_guard lock(subscription->running);
            if (subscription->cancelled) return;
            const NetworkPathMonitor::Handler handler = subscription->handler;  // may cancel itself
            handler(path);
        });
    }
};

}  // namespace detail

namespace {

using SteadyClock = std::chrono::steady_clock;

// Reads rtnetlink on a thread of its own until destroyed; publishes the start state at once
// and each later change after its burst.
class PathReader {
   public:
    explicit PathReader(std::function<void(const NetworkPath&)> publish)
        : publish_(std::move(publish)),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          thread_([this] { run(); }) {}

    ~PathReader() {
        stopping_ = true;
        const std::uint64_t one = 1;
        if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
            // An eventfd write only fails on overflow, which still wakes the reader.
        }
        thread_.join();
        if (wake_ >= 0) close(wake_);
    }

    PathReader(const PathReader&) = delete;
    PathReader& operator=(const PathReader&) = delete;

   private:
    static constexpr unsigned groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    // Requests made for one dump before it is given up and the next begins, so a dump that keeps
    // failing cannot hold back the first path for good.
    static constexpr int dumpAttempts = 5;

    void run() {
        mnl_socket* socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket == nullptr || wake_ < 0 || mnl_socket_bind(socket, groups, MNL_SOCKET_AUTOPID) < 0) {
            // Nothing can be seen of the network: report no path rather than none at all.
            publish_(NetworkPath{});
            if (socket != nullptr) mnl_socket_close(socket);
            waitForStop();
            return;
        }
        socket_ = socket;
        // Room for the bursts a busy host sends; as root the limit may be passed.
        const int bufferSize = 1 << 20;
        if (setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize,
                       sizeof bufferSize) < 0)
            setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        // The socket has joined its groups before the first dump is asked for, so a change made
        // during the dump still arrives as a message.
        resync();
        follow();
        mnl_socket_close(socket);
    }

    void waitForStop() {
        pollfd wake{wake_, POLLIN, 0};
        while (!stopping_ && wake_ >= 0) poll(&wake, 1, -1);
    }

    void follow() {
        while (!stopping_) {
            int timeout = -1;
            if (due_) {
                // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and poll
                // would spin until the time is reached.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due_ - SteadyClock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            std::array<pollfd, 2> watched{pollfd{mnl_socket_get_fd(socket_), POLLIN, 0},
                                          pollfd{wake_, POLLIN, 0}};
            if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
            if (stopping_) return;
            if ((watched[0].revents & POLLIN) != 0) readAvailable();
            if (due_ && SteadyClock::now() >= *due_ && pendingDumps_.empty()) reportBurst();
        }
    }

    void readAvailable() {
        for (;;) {
            // The socket does not block, so the loop ends with an error once the queue is empty.
            // MSG_TRUNC makes recv return the datagram's full length, which shows below when it
            // did not fit the buffer.
            const ssize_t received =
                recv(mnl_socket_get_fd(socket_), buffer_.data(), sizeof(buffer_), MSG_TRUNC);
            if (received < 0) {
                if (errno == EINTR) continue;
                // Overrun: changes were lost, so the whole state is read again.
                if (errno == ENOBUFS) {
                    resync();
                    continue;
                }
                return;
            }
            if (static_cast<std::size_t>(received) > sizeof(buffer_)) {
                resync();
                continue;
            }
            const RtnetlinkState::Outcome outcome =
                state_.apply(buffer_.data(), static_cast<std::size_t>(received));
            followDumps(outcome);
            // Before the first load completes nothing is noted, since that load publishes by
            // itself.
            if (outcome.changed && loaded_) noteChange();
        }
    }

    // Moves the queue of dumps on when the outcome names the latest request. Older sequence
    // numbers belong to requests already replaced and are ignored. An interrupted or failed dump
    // is sent again, with a new number, up to the limit; a finished one makes room for the next.
    void followDumps(const RtnetlinkState::Outcome& outcome) {
        if (pendingDumps_.empty()) return;
        const auto mentions = [this](const std::vector<std::uint32_t>& sequences) {
            return std::find(sequences.begin(), sequences.end(), sequence_) != sequences.end();
        };
        const bool retry = mentions(outcome.dumpsInterrupted) || mentions(outcome.dumpsFailed);
        if (!retry && !mentions(outcome.dumpsDone)) return;
        if (!retry || ++attempts_ >= dumpAttempts) {
            pendingDumps_.pop_front();
            attempts_ = 0;
        }
        if (!pendingDumps_.empty()) {
            requestDump();
            return;
        }
        if (!loaded_) {
            loaded_ = true;
            published_ = currentPath();
            publish_(*published_);
        } else {
            noteChange();
        }
    }

    // A netlink socket runs one dump at a time, so the three kinds queue here and followDumps asks
    // for each next one.
    void resync() {
        state_.clear();
        pendingDumps_ = {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE};
        attempts_ = 0;
        requestDump();
    }

    void requestDump() {
        alignas(nlmsghdr) std::array<char, 256> request{};
        nlmsghdr* message = mnl_nlmsg_put_header(request.data());
        message->nlmsg_type = pendingDumps_.front();
        message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message->nlmsg_seq = ++sequence_;
        // Each dump's own header, all zero: every family, every interface.
        switch (pendingDumps_.front()) {
            case RTM_GETLINK:
                mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg));
                break;
            case RTM_GETADDR:
                mnl_nlmsg_put_extra_header(message, sizeof(ifaddrmsg));
                break;
            default:
                mnl_nlmsg_put_extra_header(message, sizeof(rtmsg));
                break;
        }
        mnl_socket_sendto(socket_, message, message->nlmsg_len);
    }

    // Each change moves the report to 200 ms after it, but not past 1000 ms from the burst's
    // first. Changes at 0, 150 and 300 ms give 500 ms; if they keep coming every 150 ms, the
    // report is due at 1000 ms.
    void noteChange() {
        const auto now = SteadyClock::now();
        if (!burstStart_) burstStart_ = now;
        due_ =
            std::min(now + NetworkPathMonitor::quietPeriod, *burstStart_ + NetworkPathMonitor::longestHold);
    }

    // A burst that ends where it began, such as a cable pulled and put back, publishes nothing.
    void reportBurst() {
        due_.reset();
        burstStart_.reset();
        NetworkPath path = currentPath();
        if (published_ == path) return;
        published_ = path;
        publish_(path);
    }

    NetworkPath currentPath() {
        // The type is read from sysfs only for a new index or changed facts. Entries stay after
        // their link is gone; an index used again with other facts is read afresh.
        return state_.path([this](int index, const LinkFacts& facts) {
            auto [known, inserted] = types_.try_emplace(index, facts, NetworkInterface::Type::other);
            if (inserted || !(known->second.first == facts)) {
                known->second = {facts, typeReader_.type(facts)};
            }
            return known->second.second;
        });
    }

    std::function<void(const NetworkPath&)> publish_;
    int wake_;
    std::atomic<bool> stopping_{false};
    mnl_socket* socket_ = nullptr;
    alignas(nlmsghdr) std::array<char, 64 * 1024> buffer_{};
    RtnetlinkState state_;
    InterfaceTypeReader typeReader_;
    std::map<int, std::pair<LinkFacts, NetworkInterface::Type>> types_;
    std::deque<std::uint16_t> pendingDumps_;
    std::uint32_t sequence_ = 0;
    int attempts_ = 0;
    bool loaded_ = false;
    std::optional<NetworkPath> published_;
    std::optional<SteadyClock::time_point> burstStart_;
    std::optional<SteadyClock::time_point> due_;
    std::thread thread_;  // last: starts once everything above is ready
};

// The one reader of the process, running while at least one monitor is started.
class PathSource {
   public:
    static PathSource& shared() {
        static PathSource source;
        return source;
    }

    // The known path is delivered under the lock, so it cannot fall behind a newer one from
    // publish(). The executor runs with mutex_ held and has to queue the call: run inline, a
    // handler that cancels its monitor would lock mutex_ a second time.
    void add(const std::shared_ptr<detail::PathSubscription>& subscription) {
        std::lock_guard lock(mutex_);
        subscriptions_.push_back(subscription);
        if (current_) detail::PathSubscription::deliver(subscription, *current_);
        if (!reader_)
            reader_ = std::make_unique<PathReader>([this](const NetworkPath& path) { publish(path); });
    }

    void remove(const std::shared_ptr<detail::PathSubscription>& subscription) {
        std::unique_ptr<PathReader> stopping;
        {
            std::lock_guard lock(mutex_);
            std::erase(subscriptions_, subscription);
            // With the last subscription the known path goes too, so that a later monitor waits
            // for a fresh dump instead of getting a stale path.
            if (subscriptions_.empty()) {
                stopping = std::move(reader_);
                current_.reset();
            }
        }
        // Joined outside the lock: the reader takes it to publish.
    }

   private:
    void publish(const NetworkPath& path) {
        std::lock_guard lock(mutex_);
        // A reader being stopped may still report once; nobody is left to hear it.
        if (subscriptions_.empty()) return;
        current_ = path;
        for (const auto& subscription : subscriptions_) detail::PathSubscription::deliver(subscription, path);
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<detail::PathSubscription>> subscriptions_;
    std::optional<NetworkPath> current_;
    std::unique_ptr<PathReader> reader_;
};

}  // namespace

NetworkPathMonitor::~NetworkPathMonitor() { cancel(); }

void NetworkPathMonitor::start(Executor executor, Handler handler) {
    if (subscription_) return;
    subscription_ = std::make_shared<detail::PathSubscription>();
    subscription_->executor = std::move(executor);
    subscription_->handler = std::move(handler);
    PathSource::shared().add(subscription_);
}

// Removal comes first, so no further path is queued. Taking the running mutex then waits for a
// handler on another thread, and the flag silences calls already queued; the mutex is recursive so
// that a handler can cancel its own monitor. subscription_ is left empty, which lets start() be
// used again.
void NetworkPathMonitor::cancel() {
    if (!subscription_) return;
    const std::shared_ptr<detail::PathSubscription> subscription = std::move(subscription_);
    PathSource::shared().remove(subscription);
    std::lock_guard lock(subscription->running);
    subscription->cancelled = true;
}

}  // namespace tavorin
