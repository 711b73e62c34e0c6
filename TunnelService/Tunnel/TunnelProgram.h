#pragma once
// The tunnel process's life, as the service drives it over the channel: the "start" frame
// starts the session, "message" frames are answered one reply each, "stop" (or SIGTERM, or a
// closed channel) ends everything; a failure is sent as the disconnect error before exit.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "ServiceChannel.h"
#include "TunnelSession.h"

namespace tavorin::tunnel {

class TunnelProgram : public QObject {
   public:
    TunnelProgram(int channelFd, TunnelSession::Settings settings, QObject* parent = nullptr);

   private:
    void take(const wire::Frame& frame);
    QCoro::Task<void> start(std::string payload);
    QCoro::Task<void> reply(std::uint64_t requestID, std::string request);
    // Sends the failure (when there is one), stops everything and ends the process.
    QCoro::Task<void> finish(std::optional<QString> failure);
    void watchTermination();

    ServiceChannel channel_;
    TunnelSession session_;
    bool started_ = false;
    bool finishing_ = false;
    std::unique_ptr<QSocketNotifier> termination_;
};

}  // namespace tavorin::tunnel
