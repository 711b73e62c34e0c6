#pragma once
// Watches the network path: one rtnetlink reader per process dumps links, addresses and
// routes at start and follows their changes; after a burst of changes has been quiet for
// about 200 ms, every started monitor gets the new path once, on the thread its executor
// runs calls on. The first path comes as soon as the start dump has been read.
#include <chrono>
#include <functional>
#include <memory>

#include "Platform/NetworkPath.h"

namespace tavorin {

namespace detail {
struct PathSubscription;
}

class NetworkPathMonitor {
   public:
    using Handler = std::function<void(const NetworkPath&)>;
    // Runs the given call later on the handler's thread (for Qt: a queued call to a context).
    using Executor = std::function<void(std::function<void()>)>;

    // How long a burst must be quiet before its path is reported, and the longest a changing
    // network can hold its report back.
    static constexpr std::chrono::milliseconds quietPeriod{200};
    static constexpr std::chrono::milliseconds longestHold{1000};

    NetworkPathMonitor() = default;
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // Starts delivering paths to `handler` through `executor`; a second start does nothing.
    void start(Executor executor, Handler handler);
    // After it returns the handler is never called again; a call running on another thread
    // at that moment is waited for. May be called from inside the handler.
    void cancel();

   private:
    std::shared_ptr<detail::PathSubscription> subscription_;
};

}  // namespace tavorin
