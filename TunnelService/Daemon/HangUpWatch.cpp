/*
 * Reports that peers have hung up, through an epoll set whose own descriptor turns readable when a
 * watched socket has an event. watch() ties a call to a descriptor, forget() removes both, and
 * collect() uses up the calls of the descriptors that are ready.
 */
#include "HangUpWatch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavorin::daemon {

HangUpWatch::HangUpWatch()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), notifier_(epoll_, QSocketNotifier::Read) {
    if (epoll_ < 0) qCritical("cannot watch paused clients for hang-up: %s", std::strerror(errno));
    notifier_.setEnabled(epoll_ >= 0);
    connect(&notifier_, &QSocketNotifier::activated, this, &HangUpWatch::collect);
}

HangUpWatch::~HangUpWatch() {
    // Disabled before the close, so that Qt does not go on polling a closed number.
    notifier_.setEnabled(false);
    if (epoll_ >= 0) ::close(epoll_);
}

void HangUpWatch::watch(int descriptor, std::function<void()> hungUp) {
    if (epoll_ < 0 || descriptor < 0) return;
    // No EPOLLIN: the input waiting on a paused socket must not wake the service. Hang-up and
    // errors are always reported.
    epoll_event event{};
    event.events = 0;
    event.data.fd = descriptor;
    // epoll refuses to add a descriptor it holds or to modify one it does not, so the map decides
    // which operation applies.
    const bool known = watched_.contains(descriptor);
    if (::epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &event) != 0) {
        qWarning("cannot watch a paused client for hang-up: %s", std::strerror(errno));
        return;
    }
    watched_.insert_or_assign(descriptor, std::move(hungUp));
}

void HangUpWatch::forget(int descriptor) {
    if (watched_.erase(descriptor) == 0) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
}

void HangUpWatch::collect() {
    // Takes up to 64 events without blocking. Further ones stay ready in the set and wake the
    // notifier again. A failed wait returns -1, and the loop does nothing.
    std::array<epoll_event, 64> events{};
    const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
    // The calls run after the walk: each may close connections and forget their descriptors.
    std::vector<std::function<void()>> calls;
    for (int i = 0; i < count; ++i) {
        const int descriptor = events[static_cast<std::size_t>(i)].data.fd;
        const auto found = watched_.find(descriptor);
        if (found == watched_.end()) continue;
        // Moved out first, because forget() destroys the map's element.
        calls.push_back(std::move(found->second));
        forget(descriptor);
    }
    for (const auto& call : calls) call();
}

}  // namespace tavorin::daemon
