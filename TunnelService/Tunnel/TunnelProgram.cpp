/*
 * Runs one session on the orders that arrive over the channel and reports its outcome as frames
 * and an exit code. take() passes frames on to start(), reply() or finish(). A stop frame, a
 * closed channel, SIGTERM, a failed start and a session that ends by itself all meet in finish(),
 * where finishing_ lets the first of them decide the result.
 */
#include "TunnelProgram.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>

#include "Wire/Protocol.h"
#include "Wire/Records.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::tunnel {

namespace {

namespace process = wire::tunnelprocess;

// Index 0 is read by the notifier, 1 is written by the signal handler. Global, because a signal
// handler cannot capture an object.
int terminationFds[2] = {-1, -1};

// The first bytes of `text` that fit the detail bound, cut at a character boundary.
std::string boundedDetail(const QString& text) {
    const std::string detail = text.toStdString();
    return std::string(clientcore::unicode::utf8Prefix(detail, process::maxDetailLength));
}

}  // namespace

TunnelProgram::TunnelProgram(int channelFd, TunnelSession::Settings settings, QObject* parent)
    : QObject(parent), channel_(channelFd), session_(std::move(settings)) {
    connect(&channel_, &ServiceChannel::received, this, &TunnelProgram::take);
    connect(&channel_, &ServiceChannel::closed, this, [this] { finish(std::nullopt); });
    connect(&session_, &TunnelSession::ended, this, [this](const QString& reason) { finish(reason); });
    watchTermination();
}

void TunnelProgram::watchTermination() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationFds) != 0) return;
    // The handler just writes one byte, as write() is among the few calls allowed in a signal
    // handler; the real work happens in the event loop.
    std::signal(SIGTERM, [](int) { (void)!::write(terminationFds[1], "t", 1); });
    termination_ = std::make_unique<QSocketNotifier>(terminationFds[0], QSocketNotifier::Read);
    connect(termination_.get(), &QSocketNotifier::activated, this, [this] {
        // The byte is never read, so the socket stays readable and an enabled notifier would keep
        // firing.
        termination_->setEnabled(false);
        finish(std::nullopt);
    });
}

void TunnelProgram::take(const wire::Frame& frame) {
    const std::string& type = frame.header.type;
    // A second start frame matches no branch and is ignored.
    if (type == process::frametypes::start && !started_) {
        started_ = true;
        start(frame.payload);
    } else if (type == process::frametypes::message) {
        // Replies may overlap, as each message runs its own coroutine; the request ID tells the
        // service which one a reply belongs to.
        reply(frame.header.requestID, frame.header.hasData ? frame.payload : std::string());
    } else if (type == process::frametypes::stop) {
        finish(std::nullopt);
    }
}

QCoro::Task<void> TunnelProgram::start(std::string payload) {
    // Kept until after the try block, because co_await is not allowed inside a catch handler.
    std::optional<QString> failure;
    try {
        co_await session_.start(process::decodeStartRequest(payload));
    } catch (const clientcore::Error& error) {
        failure = QString::fromStdString(error.message());
    } catch (const clientcore::json::JsonError&) {
        failure = QStringLiteral("隧道收到的启动请求无法读取。");
    } catch (const std::exception&) {
        failure = QStringLiteral("隧道无法启动。");
    }
    // finish() may have run while the session was starting; "connected" must not follow its last
    // frame.
    if (finishing_) co_return;
    if (failure) {
        co_await finish(failure);
        co_return;
    }
    const std::string status = process::encodeStatus(TunnelStatus::connected);
    channel_.send(process::frametypes::status, 0, &status);
}

QCoro::Task<void> TunnelProgram::reply(std::uint64_t requestID, std::string request) {
    std::optional<std::string> answer;
    try {
        answer = co_await session_.answer(std::move(request));
    } catch (const std::exception&) {
        answer.reset();
    }
    // A failed answer still sends a reply, without data, so the request does not stay open.
    channel_.send(process::frametypes::reply, requestID, answer ? &*answer : nullptr);
}

QCoro::Task<void> TunnelProgram::finish(std::optional<QString> failure) {
    // Stopping the session can lead back here, for instance through its ended signal; later calls
    // return at once.
    if (std::exchange(finishing_, true)) co_return;
    if (failure) {
        const std::string error = clientcore::json::dump(
            wire::wireErrorToJson({std::string(wire::errorcodes::tunnelFailed), boundedDetail(*failure)}));
        channel_.send(process::frametypes::disconnectError, 0, &error);
    } else {
        const std::string status = process::encodeStatus(TunnelStatus::disconnecting);
        channel_.send(process::frametypes::status, 0, &status);
    }
    // Sends the outcome before the stop, which may take a while. The second flush lets out replies
    // that were queued meanwhile.
    channel_.flush();
    co_await session_.stop();
    channel_.flush();
    QCoreApplication::exit(failure ? 1 : 0);
}

}  // namespace tavorin::tunnel
