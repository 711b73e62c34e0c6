/*
 * Asks the kernel for a free loopback port and polls a port until something accepts there.
 */
#include "LoopbackPorts.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "SocketWait.h"
#include "TunnelError.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;

constexpr auto retryEvery = 20ms;

}  // namespace

std::uint16_t freeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) throw TunnelError("无法在本机回环地址上分配端口。");
    // The server closes on return, so the port is free for its future listener but not reserved.
    return server.serverPort();
}

QCoro::Task<bool> untilListening(std::uint16_t port, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (std::chrono::milliseconds(clock.elapsed()) < timeout) {
        QTcpSocket probe;
        probe.setProxy(QNetworkProxy::NoProxy);
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        // Each attempt gets only the time left, so a slow one cannot stretch the total; a refused
        // one is repeated after 20 ms.
        const bool connected =
            co_await untilConnected(probe, timeout - std::chrono::milliseconds(clock.elapsed()));
        if (connected) co_return true;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(retryEvery);
        co_await pause;
    }
    co_return false;
}

}  // namespace tavorin::tunnel
