#include "ClientConnection.h"

namespace tavorin::daemon {
namespace {
// A client that stops reading while events pile up is dropped rather than buffered forever.
constexpr qint64 maxUnsentBytes = 16 * 1024 * 1024;
}  // namespace

ClientConnection::ClientConnection(QLocalSocket* socket, uid_t uid, QObject* parent)
    : QObject(parent), socket_(socket), uid_(uid) {
    socket_->setParent(this);
    connect(socket_, &QLocalSocket::readyRead, this, &ClientConnection::readFrames);
    connect(socket_, &QLocalSocket::disconnected, this, &ClientConnection::finish);
}

void ClientConnection::send(const wire::FrameHeader& header, std::string_view payload) {
    if (closing_) return;
    const auto bytes = wire::encodeFrame(header, payload);
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (socket_->bytesToWrite() > maxUnsentBytes) {
        qWarning("dropping a client of uid %u that does not read", static_cast<unsigned>(uid_));
        close();
    }
}

void ClientConnection::close() {
    if (finished_) return;
    closing_ = true;
    socket_->abort();
    finish();
}

void ClientConnection::closeAfterSending() {
    if (closing_) return;
    closing_ = true;
    // Writes what is queued, then disconnects (finish() follows from the signal).
    socket_->disconnectFromServer();
}

void ClientConnection::finish() {
    if (finished_) return;
    closing_ = true;
    finished_ = true;
    Q_EMIT closed(this);
}

void ClientConnection::readFrames() {
    while (!closing_ && socket_->bytesAvailable() > 0) {
        const auto bytes = socket_->read(64 * 1024);
        decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        try {
            while (!closing_) {
                auto frame = decoder_.next();
                if (!frame) break;
                Q_EMIT frameReceived(this, *frame);
            }
        } catch (const wire::FrameError& error) {
            qWarning("closing a client of uid %u: %s", static_cast<unsigned>(uid_), error.what());
            close();
        }
    }
}

}  // namespace tavorin::daemon
