#pragma once
// The tunnel system through tavorin-tunneld: one socket per process, opened on first use and
// again after it was lost, without blocking: requests made meanwhile wait for it. The service must run as
// root or as `serviceUid` (a test's own unprivileged service); a socket served by anyone else is refused
// before a byte is sent.
#include <sys/types.h>

#include <QLocalSocket>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/LaunchArguments.h"
#include "Platform/TunnelSystem.h"
#include "Wire/Frame.h"
#include "Wire/Protocol.h"

namespace tavorin {

struct TunnelServiceOptions {
    std::string socketPath = std::string(wire::defaultSocketPath);
    uid_t serviceUid = 0;

    // The root service, or under UI testing the socket the arguments name, served by this
    // very user (a test's unprivileged service).
    static TunnelServiceOptions forLaunch(const LaunchArguments& arguments);
};

class TunnelServiceClient final : public TunnelSystem {
    Q_OBJECT
   public:
    using Options = TunnelServiceOptions;

    TunnelServiceClient() : TunnelServiceClient(Options{}) {}
    explicit TunnelServiceClient(Options options);
    ~TunnelServiceClient() override;

    QCoro::Task<TunnelConfigurationList> loadAll() override;
    std::shared_ptr<TunnelConfiguration> makeConfiguration() override;
    QCoro::Task<void> save(std::shared_ptr<TunnelConfiguration> configuration) override;
    QCoro::Task<void> reload(std::shared_ptr<TunnelConfiguration> configuration) override;

    // Connects when needed.
    QCoro::Task<bool> serviceAnswers() override;
    QCoro::Task<void> requestsAnswered() override;

    struct Reply;      // the outcome one request waits for
    struct DrainWait;  // one caller of requestsAnswered()

   private:
    class Session;
    struct Pending;
    struct CachedStatus {
        TunnelStatus status = TunnelStatus::invalid;
        std::optional<double> connectedDate;
    };

    // Sends one request and waits for its reply frame. Throws TunnelSystemError for an "error"
    // reply or a lost connection.
    QCoro::Task<wire::Frame> request(std::string_view type, std::string configID, std::string payload,
                                     bool hasData = true);
    void sendMessage(const std::string& configID, const QByteArray& message,
                     TunnelSession::ReplyHandler handler);
    // Starts connecting unless connected or already on the way.
    void connectIfNeeded();
    void tryConnect();
    void connectFailed();
    // Every pending request fails with `errorCase`, every provider message gets no data.
    void failPending(TunnelSystemError::Case errorCase);
    void readFrames();
    void dispatch(const wire::Frame& frame);
    void connectionLost();
    bool requestsPending() const;
    void resumeDrainWaiters();
    void updateStatus(const std::string& configID, TunnelStatus status, std::optional<double> connectedDate,
                      bool notify);
    void adopt(TunnelConfiguration& configuration, const std::string& stateJson);
    std::shared_ptr<TunnelConfiguration> makeObject(const std::string& identifier);
    // How many stops were asked for this configuration: a start being encoded meanwhile is dropped.
    std::uint64_t stopsAsked(const std::string& configID) const;
    std::uint64_t send(std::string_view type, const std::string& configID, std::string_view payload,
                       bool hasData);

    Options options_;
    QLocalSocket socket_;
    wire::FrameDecoder decoder_;
    enum class Link { down, connecting, up };
    Link link_ = Link::down;
    std::chrono::steady_clock::time_point connectDeadline_;
    std::string unsent_;  // frames written while connecting
    std::uint64_t nextRequestID_ = 1;
    std::map<std::uint64_t, std::unique_ptr<Pending>> pending_;
    std::map<std::string, CachedStatus> statuses_;
    std::map<std::string, std::uint64_t> stopsAsked_;
    std::vector<std::weak_ptr<Session>> sessions_;
    QTimer reconnect_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Callers of requestsAnswered() waiting for the last request to be answered.
    std::vector<std::shared_ptr<DrainWait>> drainWaiters_;
};

}  // namespace tavorin
