#include "PipedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "TunnelError.h"
#include "Wire/ChildStart.h"

namespace tavorin::tunnel {

namespace {

// Writes the payload without blocking the event loop; owned by the process it feeds.
class PipeFeed : public QObject {
   public:
    PipeFeed(int fd, std::string payload, QObject* parent)
        : QObject(parent),
          fd_(fd),
          payload_(std::move(payload)),
          notifier_(fd, QSocketNotifier::Write, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { write(); });
        write();
    }
    ~PipeFeed() override { finish(); }

   private:
    void write() {
        while (fd_ >= 0 && written_ < payload_.size()) {
            const ssize_t count = ::write(fd_, payload_.data() + written_, payload_.size() - written_);
            if (count > 0) {
                written_ += static_cast<std::size_t>(count);
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;  // the notifier calls again once the child has read
            } else {
                break;  // the child closed its end
            }
        }
        finish();
    }

    void finish() {
        if (fd_ < 0) return;
        notifier_.setEnabled(false);
        ::close(fd_);
        fd_ = -1;
        // The copy of the secrets in this buffer is not needed any more.
        payload_.assign(payload_.size(), '\0');
        payload_.clear();
    }

    int fd_;
    std::string payload_;
    std::size_t written_ = 0;
    QSocketNotifier notifier_;
};

}  // namespace

void tieToTunnel(QProcess& process, int inherited) {
    const pid_t tunnel = ::getpid();
    process.setChildProcessModifier([inherited, tunnel] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        wire::childstart::resetSignals();
        wire::childstart::endWithParent(tunnel);
        if (inherited >= 0) ::fcntl(inherited, F_SETFD, 0);
    });
}

void startWithConfig(QProcess& process, const QString& program, QStringList arguments, std::string payload) {
    // A child that stops reading must end the writing with EPIPE, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw TunnelError("无法为子进程创建配置管道。");
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
    arguments.replaceInStrings(configPathPlaceholder, QStringLiteral("/dev/fd/%1").arg(readEnd));
    tieToTunnel(process, readEnd);
    process.start(program, arguments);
    ::close(readEnd);
    if (process.state() == QProcess::NotRunning) {
        ::close(writeEnd);
        return;
    }
    new PipeFeed(writeEnd, std::move(payload), &process);
}

}  // namespace tavorin::tunnel
