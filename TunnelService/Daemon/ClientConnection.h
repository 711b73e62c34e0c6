#pragma once
// One client of the service socket: its peer uid (SO_PEERCRED, read once at accept), its
// frames in and out, and the bounds that protect the service from it.
#include <sys/types.h>

#include <QLocalSocket>
#include <QObject>
#include <string_view>

#include "Wire/Frame.h"

namespace tavorin::daemon {

class ClientConnection final : public QObject {
    Q_OBJECT
   public:
    ClientConnection(QLocalSocket* socket, uid_t uid, QObject* parent);

    uid_t uid() const { return uid_; }
    // The handshake succeeded: requests and status events from now on.
    bool greeted() const { return greeted_; }
    void setGreeted() { greeted_ = true; }

    void send(const wire::FrameHeader& header, std::string_view payload = {});
    // Drops the connection at once; closed() follows.
    void close();
    // Sends what is queued first (a last error reply), then closes.
    void closeAfterSending();

   Q_SIGNALS:
    void frameReceived(tavorin::daemon::ClientConnection* connection, const tavorin::wire::Frame& frame);
    void closed(tavorin::daemon::ClientConnection* connection);

   private:
    void readFrames();
    void finish();

    QLocalSocket* socket_;
    uid_t uid_;
    bool greeted_ = false;
    bool closing_ = false;   // no more frames in or out
    bool finished_ = false;  // closed() emitted
    wire::FrameDecoder decoder_;
};

}  // namespace tavorin::daemon
