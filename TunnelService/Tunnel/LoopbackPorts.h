#pragma once
// Free TCP ports on 127.0.0.1 for the listeners the tunnel configures (the control API, the
// check inbound, the kcptun bridges), and a wait for a listener to come up.
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>

namespace tavorin::tunnel {

// A port the kernel just handed out; throws TunnelError when none can be had.
std::uint16_t freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:port before `timeout`.
QCoro::Task<bool> untilListening(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace tavorin::tunnel
