#pragma once
// Waits on a socket that also end on failure: a refused connection or a peer that closes
// ends the wait at once instead of at its time limit.
#include <QAbstractSocket>
#include <QCoro/QCoroTask>
#include <chrono>

namespace tavorin::tunnel {

// Whether the socket became connected.
QCoro::Task<bool> untilConnected(QAbstractSocket& socket, std::chrono::milliseconds timeout);
// Whether new bytes arrived (false when the peer closed, the socket failed or time ran out).
QCoro::Task<bool> untilReadable(QAbstractSocket& socket, std::chrono::milliseconds timeout);

}  // namespace tavorin::tunnel
