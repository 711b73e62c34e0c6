/*
 * Turns socket signals into an awaitable yes or no with a time limit. The two public functions
 * first settle what the socket's state already decides; until() then routes success and failure
 * into the single signal of a local Outcome and awaits that.
 */
#include "SocketWait.h"

#include <QCoroSignal>

namespace tavorin::tunnel {

namespace {

class Outcome : public QObject {
    Q_OBJECT
   Q_SIGNALS:
    void reached(bool passed);
};

QCoro::Task<bool> until(QAbstractSocket& socket, bool connecting, std::chrono::milliseconds timeout) {
    // Serves as context object for the connections below, so they and any queued call still
    // waiting vanish when this coroutine ends.
    Outcome outcome;
    const auto pass = [&outcome] {
        // Queued, so the waiting coroutine resumes from the event loop and not inside the socket's
        // own signal emission, where its caller might close or destroy the socket.
        QMetaObject::invokeMethod(&outcome, "reached", Qt::QueuedConnection, Q_ARG(bool, true));
    };
    const auto fail = [&outcome] {
        QMetaObject::invokeMethod(&outcome, "reached", Qt::QueuedConnection, Q_ARG(bool, false));
    };
    if (connecting) {
        QObject::connect(&socket, &QAbstractSocket::connected, &outcome, pass);
    } else {
        QObject::connect(&socket, &QIODevice::readyRead, &outcome, pass);
        QObject::connect(&socket, &QAbstractSocket::disconnected, &outcome, fail);
    }
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &outcome, fail);
    const std::optional<bool> reached = co_await qCoro(&outcome, &Outcome::reached, timeout);
    // No value means that the time ran out, which counts as failure.
    co_return reached.value_or(false);
}

}  // namespace

QCoro::Task<bool> untilConnected(QAbstractSocket& socket, std::chrono::milliseconds timeout) {
    if (socket.state() == QAbstractSocket::ConnectedState) co_return true;
    if (socket.state() == QAbstractSocket::UnconnectedState) co_return false;
    const bool connected = co_await until(socket, true, timeout);
    co_return connected;
}

QCoro::Task<bool> untilReadable(QAbstractSocket& socket, std::chrono::milliseconds timeout) {
    // Bytes that have already been announced do not end the wait below; it takes a new readyRead,
    // so callers should read what is there first.
    if (socket.state() != QAbstractSocket::ConnectedState) co_return false;
    const bool readable = co_await until(socket, false, timeout);
    co_return readable;
}

}  // namespace tavorin::tunnel

#include "SocketWait.moc"
