/*
 * Moves frames over a local socket in both directions: take() feeds arriving bytes to the decoder
 * and emits received() for each complete frame, and send() encodes and queues one. closed_ is
 * shared by all paths: once it is set, send() does nothing and closed() is not emitted again.
 */
#include "ServiceChannel.h"

namespace tavorin::tunnel {

ServiceChannel::ServiceChannel(int fd, QObject* parent) : QObject(parent) {
    // The service is the only peer, and its start frame carries the options whole.
    decoder_.acceptLargeStart();
    connect(&socket_, &QLocalSocket::readyRead, this, &ServiceChannel::take);
    connect(&socket_, &QLocalSocket::disconnected, this, [this] {
        if (!std::exchange(closed_, true)) Q_EMIT closed();
    });
    if (!socket_.setSocketDescriptor(fd)) {
        closed_ = true;
        // Queued, because nobody can have connected to closed() while the constructor is still
        // running.
        QMetaObject::invokeMethod(this, &ServiceChannel::closed, Qt::QueuedConnection);
    }
}

void ServiceChannel::send(std::string_view type, std::uint64_t requestID, const std::string* payload) {
    if (closed_) return;
    wire::FrameHeader header;
    header.type = std::string(type);
    header.requestID = requestID;
    // Keeps a missing payload apart from an empty one: both carry no bytes, but only the empty one
    // has hasData set.
    header.hasData = payload != nullptr;
    const std::string bytes =
        wire::encodeFrame(header, payload ? std::string_view(*payload) : std::string_view());
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void ServiceChannel::flush() {
    // The 1000 ms limit applies to each wait, not to the whole flush; a wait that fails or times
    // out ends the loop.
    while (!closed_ && socket_.bytesToWrite() > 0 && socket_.waitForBytesWritten(1000)) {
    }
}

void ServiceChannel::take() {
    const QByteArray bytes = socket_.readAll();
    decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    try {
        while (std::optional<wire::Frame> frame = decoder_.next()) Q_EMIT received(*frame);
    } catch (const wire::FrameError&) {
        // closed_ is set before abort(), so the disconnected handler does not report the same end
        // twice.
        if (!std::exchange(closed_, true)) Q_EMIT closed();
        socket_.abort();
    }
}

}  // namespace tavorin::tunnel
