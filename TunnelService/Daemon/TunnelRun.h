#pragma once
// One running tunnel process: started with the channel (and the shared directory) as
// inherited descriptors, spoken to in frames, reaped when it exits.
#include <sys/types.h>

#include <QLocalSocket>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Wire/Frame.h"

namespace tavorin::daemon {

struct TunnelLaunch {
    std::string executable;
    std::vector<std::string> arguments;      // after the program name; never a secret
    std::optional<int> directoryDescriptor;  // inherited as fd 4; the launch closes it
};

class TunnelRun final : public QObject {
    Q_OBJECT
   public:
    // Starts the process; absent when it could not be started (the reason is logged).
    static std::unique_ptr<TunnelRun> launch(TunnelLaunch launch, std::chrono::milliseconds stopGrace);
    ~TunnelRun() override;

    pid_t pid() const { return pid_; }
    void send(const wire::FrameHeader& header, std::string_view payload = {});
    // A frame encoded already (one whose size was checked before the tunnel was started).
    void sendEncoded(std::string_view frame);
    // Bytes sent toward the tunnel that it has not read yet.
    qint64 unsentBytes() const { return channel_.bytesToWrite(); }
    // Sends "stop", then SIGTERM after the grace time and SIGKILL after as long again.
    void requestStop();
    bool stopRequested() const { return stopRequested_; }
    // Set once finished: whether the process exited with status 0.
    bool exitedCleanly() const { return exitedCleanly_; }

   Q_SIGNALS:
    void frameReceived(const tavorin::wire::Frame& frame);
    // The process has exited and been reaped; emitted once. The object may be deleted then.
    void finished();

   private:
    TunnelRun(pid_t pid, int pidDescriptor, int channelDescriptor, std::chrono::milliseconds stopGrace);
    void readChannel();
    void channelClosed();
    void reap();
    void signalProcess(int signal);

    pid_t pid_;
    int pidDescriptor_;
    std::chrono::milliseconds stopGrace_;
    QLocalSocket channel_;
    QSocketNotifier exitNotifier_;
    QTimer escalation_;
    wire::FrameDecoder decoder_;
    bool stopRequested_ = false;
    bool reaped_ = false;
    bool exitedCleanly_ = false;
    bool terminated_ = false;  // SIGTERM sent; the next step is SIGKILL
};

}  // namespace tavorin::daemon
