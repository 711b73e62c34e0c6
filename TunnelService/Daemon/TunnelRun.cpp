#include "TunnelRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Wire/ChildStart.h"
#include "Wire/TunnelProcess.h"

namespace tavorin::daemon {
namespace {

// The tunnel's whole environment: nothing of the service's reaches it.
constexpr const char* tunnelEnvironment[] = {
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8", nullptr};
constexpr int channelTarget = 3;
constexpr int directoryTarget = 4;

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void execTunnel(const char* path, char* const* argv, int channel, int directory, pid_t service) {
    wire::childstart::resetSignals();
    wire::childstart::endWithParent(service);
    // Its own process group: the engine and bridges it starts join it, so the service can end
    // whatever the tunnel leaves behind.
    ::setpgid(0, 0);
    if (::chdir("/") != 0) ::_exit(127);
    const int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput >= 0) ::dup2(nullInput, STDIN_FILENO);
    // Move both above the targets first, so that neither dup2 overwrites the other.
    const int channelHigh = ::fcntl(channel, F_DUPFD, 10);
    const int directoryHigh = directory >= 0 ? ::fcntl(directory, F_DUPFD, 10) : -1;
    if (channelHigh < 0 || ::dup2(channelHigh, channelTarget) < 0) ::_exit(127);
    if (directoryHigh >= 0 && ::dup2(directoryHigh, directoryTarget) < 0) ::_exit(127);
    ::syscall(SYS_close_range, directoryHigh >= 0 ? directoryTarget + 1 : channelTarget + 1, ~0U, 0);
    ::execve(path, argv, const_cast<char* const*>(tunnelEnvironment));
    ::_exit(127);
}

}  // namespace

std::unique_ptr<TunnelRun> TunnelRun::launch(TunnelLaunch launch, std::chrono::milliseconds stopGrace) {
    const int directory = launch.directoryDescriptor.value_or(-1);
    auto closeDirectory = [directory] {
        if (directory >= 0) ::close(directory);
    };
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        qWarning("tunnel channel: socketpair failed (errno %d)", errno);
        closeDirectory();
        return nullptr;
    }
    std::vector<std::string> words{launch.executable};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t service = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) execTunnel(launch.executable.c_str(), argv.data(), pair[1], directory, service);
    // Also here, so that no signal to the group can come before the child has made it.
    if (pid > 0) ::setpgid(pid, pid);
    ::close(pair[1]);
    closeDirectory();
    if (pid < 0) {
        qWarning("tunnel: fork failed (errno %d)", errno);
        ::close(pair[0]);
        return nullptr;
    }
    const int pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidDescriptor < 0) {
        qWarning("tunnel: pidfd_open failed (errno %d)", errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(pair[0]);
        return nullptr;
    }
    qInfo("tunnel process %d started", static_cast<int>(pid));
    return std::unique_ptr<TunnelRun>(new TunnelRun(pid, pidDescriptor, pair[0], stopGrace));
}

TunnelRun::TunnelRun(pid_t pid, int pidDescriptor, int channelDescriptor, std::chrono::milliseconds stopGrace)
    : pid_(pid),
      pidDescriptor_(pidDescriptor),
      stopGrace_(stopGrace),
      exitNotifier_(pidDescriptor, QSocketNotifier::Read) {
    channel_.setSocketDescriptor(channelDescriptor);
    connect(&channel_, &QLocalSocket::readyRead, this, &TunnelRun::readChannel);
    connect(&channel_, &QLocalSocket::disconnected, this, &TunnelRun::channelClosed);
    connect(&exitNotifier_, &QSocketNotifier::activated, this, &TunnelRun::reap);
    escalation_.setSingleShot(true);
    connect(&escalation_, &QTimer::timeout, this, [this] { signalProcess(terminated_ ? SIGKILL : SIGTERM); });
}

TunnelRun::~TunnelRun() {
    // The channel's own destruction must not call back into a half-destroyed run.
    channel_.disconnect(this);
    exitNotifier_.setEnabled(false);
    if (!reaped_) {
        // The group first, while the unreaped tunnel still holds its number.
        ::kill(-pid_, SIGKILL);
        ::syscall(SYS_pidfd_send_signal, pidDescriptor_, SIGKILL, nullptr, 0);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(pidDescriptor_);
}

void TunnelRun::send(const wire::FrameHeader& header, std::string_view payload) {
    sendEncoded(wire::encodeFrame(header, payload));
}

void TunnelRun::sendEncoded(std::string_view frame) {
    if (channel_.state() != QLocalSocket::ConnectedState) return;
    channel_.write(frame.data(), static_cast<qint64>(frame.size()));
}

void TunnelRun::requestStop() {
    if (stopRequested_ || reaped_) return;
    stopRequested_ = true;
    send({std::string(wire::tunnelprocess::frametypes::stop), 0, "", false});
    escalation_.start(stopGrace_);
}

void TunnelRun::readChannel() {
    const auto bytes = channel_.readAll();
    decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    try {
        while (auto frame = decoder_.next()) Q_EMIT frameReceived(*frame);
    } catch (const wire::FrameError& error) {
        qWarning("tunnel process %d broke the channel format: %s", static_cast<int>(pid_), error.what());
        channel_.abort();
        channelClosed();
    }
}

void TunnelRun::channelClosed() {
    // A tunnel that drops its channel cannot be spoken to any more: end it.
    if (reaped_ || terminated_) return;
    signalProcess(SIGTERM);
}

void TunnelRun::reap() {
    // The tunnel has exited but is not reaped yet, so its group's number is still its own:
    // whatever it left running (an engine after a SIGKILL of the tunnel) is told to end.
    ::kill(-pid_, SIGTERM);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
    // The number stays reserved while any member of the group lives; one that ignores SIGTERM
    // gets SIGKILL after the grace time.
    if (::kill(-pid_, 0) == 0) QTimer::singleShot(stopGrace_, [group = pid_] { ::kill(-group, SIGKILL); });
    reaped_ = true;
    exitNotifier_.setEnabled(false);
    escalation_.stop();
    exitedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status))
        qInfo("tunnel process %d ended by signal %d", static_cast<int>(pid_), WTERMSIG(status));
    else
        qInfo("tunnel process %d exited with status %d", static_cast<int>(pid_), WEXITSTATUS(status));
    // Frames the tunnel sent before exiting still count.
    channel_.waitForReadyRead(0);
    if (channel_.bytesAvailable() > 0) readChannel();
    channel_.abort();
    Q_EMIT finished();
}

void TunnelRun::signalProcess(int signal) {
    if (reaped_) return;
    ::syscall(SYS_pidfd_send_signal, pidDescriptor_, signal, nullptr, 0);
    if (signal == SIGTERM) {
        terminated_ = true;
        escalation_.start(stopGrace_);
    }
}

}  // namespace tavorin::daemon
