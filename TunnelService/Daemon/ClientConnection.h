#pragma once
// One client of the service socket: its peer uid (SO_PEERCRED, read once at accept), its
// frames in and out, and the bounds that protect the service from it. A client that does not
// read its replies, or that leaves a frame unfinished, only slows itself (and its own uid):
// past a bound its connection stops reading, so the kernel holds back what it sends next.
// A connection stopped so still learns when its peer hangs up, and then lets go of all it held.
#include <sys/types.h>

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "HangUpWatch.h"
#include "Wire/Frame.h"

namespace tavorin::daemon {

class ClientConnection;

// What the connections of one uid hold in the service's memory, shared by them.
struct UidLoad {
    int handshaking = 0;                                  // connections that have not said hello yet
    std::vector<QPointer<ClientConnection>> handshakers;  // those, oldest first
    int greeted = 0;                                      // connections past the handshake
    qint64 unsent = 0;      // replies and events written but not yet read by the peers
    qint64 unfinished = 0;  // bytes of frames begun but not complete
    // Connections that stopped reading because of the uid's totals, resumed as they fall.
    std::vector<QPointer<ClientConnection>> paused;
};

struct ConnectionLimits {
    qint64 pauseUnsent = 1024 * 1024;        // this connection's unsent bytes that stop its reading
    qint64 uidUnsent = 4 * 1024 * 1024;      // the same for all of a uid's connections together
    qint64 uidUnfinished = 8 * 1024 * 1024;  // begun frames of all of a uid's connections
    // The same while this connection's frame is a "start": room for one of the largest.
    qint64 uidUnfinishedStart = uidUnfinished + static_cast<qint64>(wire::maxStartFrameLength);
    qint64 dropUnsent = 4 * 1024 * 1024;  // events pile up past this: the connection is dropped
    std::chrono::milliseconds helloTimeout{5000};
    std::chrono::milliseconds frameTimeout{10000};  // to finish a frame once begun
};

class ClientConnection final : public QObject {
    Q_OBJECT
   public:
    ClientConnection(QLocalSocket* socket, uid_t uid, std::shared_ptr<UidLoad> load, ConnectionLimits limits,
                     HangUpWatch& hangUps, QObject* parent);
    ~ClientConnection() override;

    uid_t uid() const { return uid_; }
    UidLoad& load() const { return *load_; }
    // The handshake succeeded: requests and status events from now on.
    bool greeted() const { return greeted_; }
    void setGreeted();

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
    bool mayRead() const;
    void countUnsent();
    void countUnfinished();
    void written();
    static void resumePaused(UidLoad& load);
    // While paused, a client that hangs up is closed at once: nothing is left to read its answers.
    void watchHangUp();
    void stopWatchingHangUp();
    void finish();

    QLocalSocket* socket_;
    uid_t uid_;
    std::shared_ptr<UidLoad> load_;
    ConnectionLimits limits_;
    HangUpWatch& hangUps_;
    int watchedDescriptor_ = -1;  // while paused
    QTimer helloDeadline_;
    QTimer frameDeadline_;
    qint64 countedUnsent_ = 0;
    qint64 countedUnfinished_ = 0;
    bool greeted_ = false;
    bool closing_ = false;   // no more frames in or out
    bool finished_ = false;  // closed() emitted
    bool reading_ = false;   // inside readFrames: a frame handler must not start another pass
    wire::FrameDecoder decoder_;
};

}  // namespace tavorin::daemon
