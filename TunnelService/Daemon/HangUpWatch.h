#pragma once
// Tells when the peer of a connection that the service stopped reading has hung up. Such a
// socket is not read, so it never reaches the end of its stream, and Qt stops watching one
// whose read buffer is full: without this, a client that closed would stay held, with all it
// counts toward its uid, until the service restarts. One epoll set holds the watched sockets
// for hang-up and errors only (never input), and Qt watches that set.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>

namespace tavorin::daemon {

class HangUpWatch final : public QObject {
    Q_OBJECT
   public:
    HangUpWatch();
    ~HangUpWatch() override;
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

    // `hungUp` runs from the event loop once the peer of `descriptor` is gone; the watch of
    // that descriptor ends before it runs. Watching a descriptor again replaces its call.
    void watch(int descriptor, std::function<void()> hungUp);
    // Before the descriptor is closed, or when it is read again.
    void forget(int descriptor);

   private:
    void collect();

    int epoll_;
    QSocketNotifier notifier_;
    std::map<int, std::function<void()>> watched_;
};

}  // namespace tavorin::daemon
