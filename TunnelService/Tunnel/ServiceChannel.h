#pragma once
// The tunnel's end of the socket the service hands it (the channel): frames in both ways.
#include <QLocalSocket>
#include <QObject>
#include <string_view>

#include "Wire/Frame.h"

namespace tavorin::tunnel {

class ServiceChannel : public QObject {
    Q_OBJECT
   public:
    // Takes over the connected socket `fd`.
    explicit ServiceChannel(int fd, QObject* parent = nullptr);

    void send(std::string_view type, std::uint64_t requestID = 0, const std::string* payload = nullptr);
    // Waits until everything sent has left (before the process exits).
    void flush();

   Q_SIGNALS:
    void received(const tavorin::wire::Frame& frame);
    // The service closed the channel or sent something that is not a frame.
    void closed();

   private:
    void take();

    QLocalSocket socket_;
    wire::FrameDecoder decoder_;
    bool closed_ = false;
};

}  // namespace tavorin::tunnel
