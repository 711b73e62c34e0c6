#include "ClientConnection.h"

#include <algorithm>

#include "Wire/Protocol.h"
#include "Wire/Records.h"

namespace tavorin::daemon {
namespace {
// Bytes taken from the socket at a time; Qt's own read buffer holds no more than this either.
constexpr qint64 readChunk = 64 * 1024;
}  // namespace

ClientConnection::ClientConnection(QLocalSocket* socket, uid_t uid, std::shared_ptr<UidLoad> load,
                                   ConnectionLimits limits, HangUpWatch& hangUps, QObject* parent)
    : QObject(parent),
      socket_(socket),
      uid_(uid),
      load_(std::move(load)),
      limits_(limits),
      hangUps_(hangUps) {
    socket_->setParent(this);
    socket_->setReadBufferSize(readChunk);
    ++load_->handshaking;
    load_->handshakers.emplace_back(this);
    connect(socket_, &QLocalSocket::readyRead, this, &ClientConnection::readFrames);
    connect(socket_, &QLocalSocket::bytesWritten, this, &ClientConnection::written);
    connect(socket_, &QLocalSocket::disconnected, this, &ClientConnection::finish);
    for (auto* deadline : {&helloDeadline_, &frameDeadline_}) {
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, deadline] {
            qWarning("closing a client of uid %u: %s", static_cast<unsigned>(uid_),
                     deadline == &helloDeadline_ ? "no hello in time" : "a frame left unfinished");
            close();
        });
    }
    helloDeadline_.start(limits_.helloTimeout);
}

ClientConnection::~ClientConnection() { finish(); }

void ClientConnection::setGreeted() {
    greeted_ = true;
    --load_->handshaking;
    std::erase(load_->handshakers, this);
    ++load_->greeted;
    helloDeadline_.stop();
    // Only a client past the handshake may make the service hold a start frame's options.
    decoder_.acceptLargeStart();
}

void ClientConnection::send(const wire::FrameHeader& header, std::string_view payload) {
    if (closing_) return;
    std::string bytes;
    try {
        bytes = wire::encodeFrame(header, payload);
    } catch (const wire::FrameError&) {
        // A reply that cannot fit one frame becomes an error the client shows; events cannot.
        if (header.requestID == 0) return;
        bytes = wire::encodeFrame(
            {std::string(wire::frametypes::error), header.requestID, header.configID, true},
            clientcore::json::dump(wire::wireErrorToJson({std::string(wire::errorcodes::tooLarge), {}})));
    }
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    countUnsent();
    if (socket_->bytesToWrite() > limits_.dropUnsent) {
        qWarning("dropping a client of uid %u that does not read", static_cast<unsigned>(uid_));
        close();
    }
}

void ClientConnection::close() {
    if (finished_) return;
    closing_ = true;
    stopWatchingHangUp();
    socket_->abort();
    finish();
}

void ClientConnection::closeAfterSending() {
    if (closing_) return;
    closing_ = true;
    stopWatchingHangUp();
    // Writes what is queued, then disconnects (finish() follows from the signal).
    socket_->disconnectFromServer();
}

void ClientConnection::finish() {
    if (finished_) return;
    closing_ = true;
    finished_ = true;
    stopWatchingHangUp();
    helloDeadline_.stop();
    frameDeadline_.stop();
    // What it held is the uid's no more.
    load_->unsent -= countedUnsent_;
    load_->unfinished -= countedUnfinished_;
    countedUnsent_ = countedUnfinished_ = 0;
    if (greeted_) {
        --load_->greeted;
    } else {
        --load_->handshaking;
        std::erase(load_->handshakers, this);
    }
    resumePaused(*load_);
    Q_EMIT closed(this);
}

bool ClientConnection::mayRead() const {
    // A connection that adds nothing to a uid total may go on while that total is over.
    const qint64 unsent = socket_->bytesToWrite();
    if (unsent > limits_.pauseUnsent) return false;
    if (unsent > 0 && load_->unsent > limits_.uidUnsent) return false;
    if (decoder_.buffered() == 0 || load_->unfinished <= limits_.uidUnfinished) return true;
    return decoder_.startUnderway() && load_->unfinished <= limits_.uidUnfinishedStart;
}

void ClientConnection::readFrames() {
    if (reading_) return;
    reading_ = true;
    while (!closing_ && mayRead()) {
        std::optional<wire::Frame> frame;
        try {
            frame = decoder_.next();
        } catch (const wire::FrameError& error) {
            qWarning("closing a client of uid %u: %s", static_cast<unsigned>(uid_), error.what());
            close();
            break;
        }
        if (frame) {
            Q_EMIT frameReceived(this, *frame);
            continue;
        }
        if (socket_->bytesAvailable() == 0) break;
        const auto bytes = socket_->read(readChunk);
        decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    reading_ = false;
    if (closing_) return;
    countUnfinished();
    const bool paused = !mayRead();
    if (paused) {
        watchHangUp();
    } else {
        stopWatchingHangUp();
    }
    if (paused && std::find(load_->paused.begin(), load_->paused.end(), this) == load_->paused.end())
        load_->paused.emplace_back(this);
}

void ClientConnection::stopWatchingHangUp() {
    if (watchedDescriptor_ >= 0) hangUps_.forget(watchedDescriptor_);
    watchedDescriptor_ = -1;
}

void ClientConnection::watchHangUp() {
    if (watchedDescriptor_ >= 0) return;
    watchedDescriptor_ = static_cast<int>(socket_->socketDescriptor());
    // Its requests not yet read go unanswered: nobody is left to read the answers.
    hangUps_.watch(watchedDescriptor_, [self = QPointer<ClientConnection>(this)] {
        if (!self) return;
        self->watchedDescriptor_ = -1;
        self->close();
    });
}

void ClientConnection::countUnsent() {
    const qint64 unsent = socket_->bytesToWrite();
    load_->unsent += unsent - countedUnsent_;
    countedUnsent_ = unsent;
}

void ClientConnection::countUnfinished() {
    const auto unfinished = static_cast<qint64>(decoder_.buffered());
    load_->unfinished += unfinished - countedUnfinished_;
    if (unfinished < countedUnfinished_) resumePaused(*load_);
    countedUnfinished_ = unfinished;
    // A frame the service itself stopped reading is not the client's delay.
    if (unfinished == 0 || !mayRead())
        frameDeadline_.stop();
    else if (!frameDeadline_.isActive())
        frameDeadline_.start(limits_.frameTimeout);
}

void ClientConnection::written() {
    countUnsent();
    resumePaused(*load_);
}

void ClientConnection::resumePaused(UidLoad& load) {
    // Each tries again from the event loop, and pauses again if the totals are still over.
    auto paused = std::move(load.paused);
    load.paused.clear();
    for (const auto& connection : paused)
        if (connection)
            QMetaObject::invokeMethod(connection, &ClientConnection::readFrames, Qt::QueuedConnection);
}

}  // namespace tavorin::daemon
