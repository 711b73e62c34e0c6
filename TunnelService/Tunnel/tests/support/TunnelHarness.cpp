/*
 * Starts the tunnel program with one end of a socket pair and speaks the framed protocol on the
 * other. launch() must come first, since the send functions write to the channel it opens.
 * Incoming bytes pass through the decoder into one queue of frames, from which next() and
 * message() take what they look for and leave the rest in order. Waiting runs a nested event loop,
 * so the process and the socket keep making progress meanwhile.
 */
#include "TunnelHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "Wire/TunnelProcess.h"
#include "clientcore/ProfileStore.h"

namespace tavorin::tunnel::test {

namespace process = wire::tunnelprocess;

namespace {

// Returns at the first readyRead or at the limit, and does not say which; the caller reads the
// source again in both cases.
void waitBriefly(QIODevice& source, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    QObject::connect(&source, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

std::map<std::string, std::string> secretsOption(const TunnelHandoff::Secrets& secrets) {
    return {{std::string(TunnelHandoff::optionKey), secrets.encode()}};
}

TunnelHarness::TunnelHarness() {
    ::chmod(QFile::encodeName(shared_.path()).constData(), 0700);
    QDir(shared_.path()).mkdir(QStringLiteral("RuleSets"));
    // Standard error joins standard output, so log() holds both in one text.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

TunnelHarness::~TunnelHarness() {
    // A test that failed halfway may leave the tunnel running; it is killed and reaped before the
    // members, with the shared directory, are destroyed.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void TunnelHarness::saveProfile(const clientcore::ProfileSnapshot& snapshot) const {
    clientcore::ProfileStore::inDirectory(shared_.path().toStdString()).save(snapshot);
}

void TunnelHarness::launch(const QStringList& arguments) {
    int pair[2];
    // Both ends start as close-on-exec, so the child does not inherit the test's end and hold the
    // channel open by itself.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int directory = ::open(QFile::encodeName(shared_.path()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const int childChannel = pair[1];
    // Runs in the child between fork and exec, and clears close-on-exec for just these two
    // descriptors. Their numbers stay the same there, which is why they can be passed as arguments
    // below.
    process_.setChildProcessModifier([childChannel, directory] {
        ::fcntl(childChannel, F_SETFD, 0);
        ::fcntl(directory, F_SETFD, 0);
    });
    QStringList all{QString::fromLatin1(process::channelFdArgument.data()),
                    QString::number(childChannel),
                    QString::fromLatin1(process::directoryFdArgument.data()),
                    QString::number(directory),
                    QStringLiteral("--configuration"),
                    QStringLiteral("00000000-0000-4000-8000-0000000000AA"),
                    QStringLiteral("--uid"),
                    QString::number(::getuid())};
    all += arguments;
    // The child has its own copies once start() returns, so the parent closes its own. If it kept
    // childChannel open, the tunnel's exit would not show as a closed channel.
    process_.start(QStringLiteral(PELLUX_TUNNEL_PROGRAM), all);
    ::close(childChannel);
    ::close(directory);
    ASSERT_TRUE(process_.waitForStarted(5000));
    // From here the local socket owns pair[0] and closes it.
    ASSERT_TRUE(channel_.setSocketDescriptor(pair[0]));
}

void TunnelHarness::sendStart(const std::map<std::string, std::string>& options, bool onDemand) {
    process::StartRequest request;
    // The same identifier as the --configuration argument in launch().
    request.identifier = "00000000-0000-4000-8000-0000000000AA";
    request.options = options;
    request.onDemand = onDemand;
    const std::string frame = wire::encodeFrame({std::string(process::frametypes::start), 0, {}, true},
                                                process::encodeStartRequest(request));
    channel_.write(frame.data(), static_cast<qint64>(frame.size()));
    channel_.flush();
}

void TunnelHarness::sendStop() {
    const std::string frame = wire::encodeFrame({std::string(process::frametypes::stop), 0, {}, false});
    channel_.write(frame.data(), static_cast<qint64>(frame.size()));
    channel_.flush();
}

std::optional<std::string> TunnelHarness::message(const std::string& request) {
    // Each request takes a new number and the reply carries it back, so a late reply to an earlier
    // request is not mistaken for this one.
    const std::uint64_t id = nextRequest_++;
    const std::string frame =
        wire::encodeFrame({std::string(process::frametypes::message), id, {}, true}, request);
    channel_.write(frame.data(), static_cast<qint64>(frame.size()));
    channel_.flush();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const auto found = std::find_if(frames_.begin(), frames_.end(), [id](const wire::Frame& f) {
            return f.header.type == process::frametypes::reply && f.header.requestID == id;
        });
        if (found != frames_.end()) {
            const wire::Frame reply = *found;
            frames_.erase(found);
            // A reply without data is told apart from one with an empty payload, which returns an
            // empty string.
            if (!reply.header.hasData) return std::nullopt;
            return reply.payload;
        }
        // No frame type is called "(none)", so this call only reads and queues what arrives within
        // 50 ms, and the search above runs again.
        next({"(none)"}, std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no reply to " << request;
    return std::nullopt;
}

std::optional<wire::Frame> TunnelHarness::next(std::vector<std::string> types,
                                               std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const QByteArray bytes = channel_.readAll();
        // A read may end in the middle of a frame; the decoder keeps the rest for the next round,
        // and one read may also yield several frames.
        decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        while (std::optional<wire::Frame> frame = decoder_.next()) frames_.push_back(std::move(*frame));
        const auto found = std::find_if(frames_.begin(), frames_.end(), [&types](const wire::Frame& f) {
            return std::find(types.begin(), types.end(), f.header.type) != types.end();
        });
        // The oldest match wins, so a frame queued during an earlier wait is returned at once.
        if (found != frames_.end()) {
            wire::Frame frame = *found;
            frames_.erase(found);
            return frame;
        }
        // Checked after reading and searching, so a zero limit still returns a frame that has
        // already arrived, and so do the last frames of a tunnel that closed its channel.
        const auto left = limit - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds(0) || channel_.state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        // With a limit of 250 ms and 230 ms gone, this waits 20 ms. The cap of 100 ms makes the
        // loop look at the channel's state again even when no data comes.
        waitBriefly(channel_, std::min(left, std::chrono::milliseconds(100)));
    }
}

bool TunnelHarness::connected() {
    // Waiting for both types ends the wait as soon as the tunnel reports a failure, instead of
    // after the full 20 seconds.
    const std::optional<wire::Frame> frame =
        next({std::string(process::frametypes::status), std::string(process::frametypes::disconnectError)},
             std::chrono::seconds(20));
    if (!frame) {
        ADD_FAILURE() << "no status from the tunnel; its log:\n" << log().toStdString();
        return false;
    }
    if (frame->header.type == process::frametypes::disconnectError) {
        ADD_FAILURE() << "the tunnel failed: " << frame->payload << "\nits log:\n" << log().toStdString();
        return false;
    }
    // The first status frame decides: any other status returns false without adding a test
    // failure.
    return process::decodeStatus(frame->payload) == TunnelStatus::connected;
}

std::optional<std::string> TunnelHarness::disconnectError() {
    const std::optional<wire::Frame> frame =
        next({std::string(process::frametypes::disconnectError)}, std::chrono::seconds(20));
    if (!frame) return std::nullopt;
    const auto value = clientcore::json::parse(frame->payload);
    return value.at("detail").get<std::string>();
}

int TunnelHarness::exitCode(std::chrono::milliseconds limit) {
    // waitForFinished() is false for a process that already ended while events ran.
    if (process_.state() != QProcess::NotRunning &&
        !process_.waitForFinished(static_cast<int>(limit.count())))
        return -1;
    // Reached only for a process that is no longer running, so -1 stays free to mean the limit
    // passed.
    return process_.exitCode();
}

QString TunnelHarness::log() {
    // readAll() empties the process's buffer, so the output is gathered in log_ and each call
    // returns the whole log so far.
    log_ += process_.readAll();
    return QString::fromUtf8(log_);
}

}  // namespace tavorin::tunnel::test
