// tavorin-tunneld: the root service that keeps each user's tunnel configurations and runs
// their tunnels. Options (all optional; tests use them to run it unprivileged):
//   --socket PATH        the socket (default /run/tavorin/tunneld.sock)
//   --state-dir PATH     where configurations are kept (default /var/lib/tavorin)
//   --tunnel PATH        the tunnel executable (default: tavorin-tunnel beside this program)
//   --engine PATH        the engine executable handed to the tunnel (default: its PATH)
//   --stop-grace-ms N    how long a stopping tunnel may take before it is signalled
// `tavorin-tunneld --check [--socket PATH]` only tells, by its exit status, whether a service
// answers the handshake there (scripts/run uses it), and why not on standard error.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "MonitoredNetworkPathSource.h"
#include "TunnelService.h"
#include "Wire/Protocol.h"
#include "clientcore/support/Json.h"

namespace {

// Empty when a service answers the handshake on `socketPath` within a second, else why not.
std::string whyNoAnswer(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    bool answered = false;
    std::string reason = "no tunnel service answers on " + socketPath;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        reason += ": " + std::string(std::strerror(errno));
    } else {
        reason += ": the socket takes connections but gives no handshake reply";
        namespace wire = tavorin::wire;
        const auto hello = wire::encodeFrame(
            {std::string(wire::frametypes::hello), 1, "", true},
            clientcore::json::dump(clientcore::json::Json{{"version", wire::protocolVersion}}));
        wire::FrameDecoder decoder;
        if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
            for (pollfd waiting{fd, POLLIN, 0}; ::poll(&waiting, 1, 1000) > 0;) {
                char buffer[4096];
                const auto count = ::read(fd, buffer, sizeof buffer);
                if (count <= 0) break;
                decoder.append(std::string_view(buffer, static_cast<std::size_t>(count)));
                try {
                    if (const auto frame = decoder.next()) {
                        answered = frame->header.type == wire::frametypes::reply;
                        break;
                    }
                } catch (const wire::FrameError&) {
                    break;
                }
            }
        }
    }
    ::close(fd);
    return answered ? std::string() : reason;
}

using tavorin::daemon::ServiceSettings;

std::optional<ServiceSettings> parseArguments(const QStringList& arguments) {
    ServiceSettings settings{std::string(tavorin::wire::defaultSocketPath),
                             std::string(tavorin::wire::defaultStateDirectory),
                             (QCoreApplication::applicationDirPath() + "/tavorin-tunnel").toStdString(),
                             std::nullopt,
                             std::chrono::milliseconds(5000),
                             {}};
    for (qsizetype index = 1; index < arguments.size(); index += 2) {
        const auto name = arguments[index];
        if (index + 1 >= arguments.size()) return std::nullopt;
        const auto value = arguments[index + 1].toStdString();
        // The service works from "/": paths given relative to where it was started are made whole.
        const auto path = QFileInfo(arguments[index + 1]).absoluteFilePath().toStdString();
        if (name == "--socket") {
            settings.socketPath = path;
        } else if (name == "--state-dir") {
            settings.stateDirectory = path;
        } else if (name == "--tunnel") {
            settings.tunnelExecutable = path;
        } else if (name == "--engine") {
            settings.engineExecutable = path;
        } else if (name == "--stop-grace-ms") {
            long long milliseconds = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), milliseconds);
            if (error != std::errc() || end != value.data() + value.size() || milliseconds < 0)
                return std::nullopt;
            settings.stopGrace = std::chrono::milliseconds(milliseconds);
        } else {
            return std::nullopt;
        }
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the event loop, so every tunnel is ended and reaped on the way out.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    // A client that vanishes while being written to must not end the service.
    signal(SIGPIPE, SIG_IGN);

    QCoreApplication application(argc, argv);
    auto arguments = application.arguments();
    const bool check = arguments.size() > 1 && arguments[1] == "--check";
    if (check) arguments.removeAt(1);
    const auto settings = parseArguments(arguments);
    if (!settings) {
        std::fputs(
            "usage: tavorin-tunneld [--check] [--socket PATH] [--state-dir PATH] [--tunnel PATH] [--engine "
            "PATH] "
            "[--stop-grace-ms N]\n",
            stderr);
        return 2;
    }
    if (check) {
        const std::string reason = whyNoAnswer(settings->socketPath);
        if (!reason.empty()) std::fprintf(stderr, "tavorin-tunneld --check: %s\n", reason.c_str());
        return reason.empty() ? 0 : 1;
    }
    // Nothing of the service keeps the directory it was started in busy.
    if (::chdir("/") != 0) return 1;
    const int signalDescriptor = signalfd(-1, &stopping, SFD_CLOEXEC);
    QSocketNotifier signalNotifier(signalDescriptor, QSocketNotifier::Read);

    tavorin::daemon::MonitoredNetworkPathSource path;
    tavorin::daemon::TunnelService service(*settings, path);
    // The first signal stops every tunnel cleanly; a second one does not wait for them.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application,
                     [&service, signalDescriptor] {
                         signalfd_siginfo received{};
                         (void)!::read(signalDescriptor, &received, sizeof received);
                         static bool stopping = false;
                         if (std::exchange(stopping, true))
                             QCoreApplication::quit();
                         else
                             service.shutDown();
                     });
    QObject::connect(&service, &tavorin::daemon::TunnelService::stopped, &application,
                     &QCoreApplication::quit);
    if (!service.start()) return 1;
    return application.exec();
}
