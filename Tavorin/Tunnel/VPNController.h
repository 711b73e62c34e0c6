#pragma once
// The application's owner of the packet tunnel: writes the tunnel configuration from the
// profile and the preferences, starts the tunnel with the secrets it needs, stops it, follows
// its status, pauses and resumes on-demand connection, polls statistics while a view watches,
// verifies the connection end to end, follows an SSL-VPN gateway and derives what the screens
// show. Several controllers may live at once (window, tray, shortcuts); they share only the
// tunnel system, the preferences, the profile file and the extension activator.
//
// Main thread only. Every published field has its own change signal. Asynchronous operations
// suspend and resume on the main thread; `generation` makes results of superseded work stale.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async.h"
#include "Platform/Clock.h"
#include "Platform/TunnelSystem.h"
#include "Records/EnterpriseStatus.h"
#include "Records/ProviderMessages.h"
#include "Records/TunnelGroupCommand.h"
#include "Records/TunnelStatsReport.h"
#include "State/Credentials.h"
#include "Tunnel/NetworkLink.h"
#include "Tunnel/OnDemandSettings.h"
#include "Tunnel/PowerOrbMode.h"
#include "Tunnel/VPNStatusPresentation.h"
#include "clientcore/ConnectionVerification.h"
#include "clientcore/EnterpriseProbeRecovery.h"
#include "clientcore/Models.h"
#include "clientcore/VerificationRetry.h"

namespace tavorin {

class NetworkPathMonitor;
class SystemExtensionActivator;
class TrafficLedger;

class VPNController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavorin::TunnelStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(std::optional<std::string> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(clientcore::ConnectionVerification verification READ verification NOTIFY verificationChanged)
    Q_PROPERTY(std::optional<clientcore::Timestamp> verifiedAt READ verifiedAt NOTIFY verifiedAtChanged)
    Q_PROPERTY(bool enterpriseDNSChecked READ enterpriseDNSChecked NOTIFY enterpriseDNSCheckedChanged)
    Q_PROPERTY(std::optional<tavorin::EnterpriseStatus> enterpriseStatus READ enterpriseStatus NOTIFY
                   enterpriseStatusChanged)
    Q_PROPERTY(std::optional<tavorin::EnterpriseChallenge> authChallenge READ authChallenge WRITE
                   setAuthChallenge NOTIFY authChallengeChanged)
    Q_PROPERTY(bool isEnterprise READ isEnterprise NOTIFY isEnterpriseChanged)
    Q_PROPERTY(std::optional<tavorin::TunnelStatsReport> stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(tavorin::NetworkLink link READ link NOTIFY linkChanged)
    Q_PROPERTY(bool networkSwitching READ networkSwitching NOTIFY networkSwitchingChanged)
    Q_PROPERTY(
        std::optional<clientcore::Timestamp> connectedSince READ connectedSince NOTIFY connectedSinceChanged)
    Q_PROPERTY(bool onDemandPaused READ onDemandPaused NOTIFY onDemandPausedChanged)
    Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY awaitingApprovalChanged)

   public:
    // What a controller works with; the defaults are the process-wide ones.
    struct Environment {
        TunnelSystem* system = nullptr;                 // TunnelSystem::shared()
        Clock* clock = nullptr;                         // an EventLoopClock of its own
        SystemExtensionActivator* activator = nullptr;  // SystemExtensionActivator::shared()
        bool monitorsNetwork = true;                    // tests hand paths in themselves
        // False for a controller that only follows the status (the tray's): it runs no
        // connectivity check and no gateway monitor, so the window's controller does each once.
        bool checksConnection = true;
    };

    explicit VPNController(QObject* parent = nullptr);
    explicit VPNController(Environment environment, QObject* parent = nullptr);
    ~VPNController() override;

    // The tunnel process's identifier: the application's followed by ".PacketTunnel".
    static const std::string& providerID();

    // Published fields.
    TunnelStatus status() const { return status_; }
    bool preparing() const { return preparing_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const clientcore::ConnectionVerification& verification() const { return verification_; }
    const std::optional<clientcore::Timestamp>& verifiedAt() const { return verifiedAt_; }
    bool enterpriseDNSChecked() const { return enterpriseDNSChecked_; }
    const std::optional<EnterpriseStatus>& enterpriseStatus() const { return enterpriseStatus_; }
    const std::optional<EnterpriseChallenge>& authChallenge() const { return authChallenge_; }
    bool isEnterprise() const { return isEnterprise_; }
    const std::optional<TunnelStatsReport>& stats() const { return stats_; }
    const NetworkLink& link() const { return link_; }
    bool networkSwitching() const { return networkSwitching_; }
    const std::optional<clientcore::Timestamp>& connectedSince() const { return connectedSince_; }
    bool onDemandPaused() const { return onDemandPaused_; }
    bool awaitingApproval() const { return awaitingApproval_; }

    // The window's challenge sheet clears the challenge when it closes.
    void setAuthChallenge(std::optional<EnterpriseChallenge> challenge);

    // Derived, read on demand.
    bool active() const;
    bool verified() const;
    PowerOrbMode orbState() const;
    std::string statusText() const;
    std::string connectionDetail() const;

    TrafficLedger& ledger() { return *ledger_; }

    // Lifecycle.
    // Adopts this application's saved tunnel configuration, if any, and reads its state back.
    // Throws the tunnel system's error.
    QCoro::Task<void> load();
    // Starts the tunnel with the selection of `start`'s profile and its secrets option; nothing
    // while active. Reads no profile: the caller's is checked already. Throws the errors of
    // activation, the tunnel system and the shared directory.
    QCoro::Task<void> connect(ConnectionStart start);
    // Stops the tunnel; pauses on-demand connection while it is switched on. Never throws.
    void disconnect();
    // Writes the configuration with these on-demand settings. Throws like load() and save.
    QCoro::Task<void> applyOnDemand(OnDemandSettings settings);
    // Re-reads the status and runs a quiet re-check; the window calls it when it comes back.
    void refreshOnForeground();
    // The connect of the roads without the window (tray, shortcuts): refuses before the privacy
    // notice was accepted or without a selected node or group (ShortcutError), then
    // connects with a fresh controller. False when the tunnel was already active. Throws the
    // shared directory's and the profile's errors and those of load() and connect().
    // Its controller is built from `environment` (the roads pass statusOnlyEnvironment()).
    static QCoro::Task<bool> shortcutConnect(Environment environment);

    // Statistics and group commands.
    // Views that show statistics add themselves on appearing and remove themselves on leaving;
    // statistics are polled while one is there and the tunnel is connected.
    void addStatsObserver();
    void removeStatsObserver();
    int statsObservers() const { return statsObservers_; }
    QCoro::Task<bool> runURLTest();
    QCoro::Task<bool> selectGroupOutbound(std::string tag);

    // Connectivity checks: the home page's re-check button.
    struct VerificationStart {
        bool manual = false;       // the user asked: earlier failures and retries are forgotten
        bool quiet = false;        // the status line keeps its text while the check runs
        bool superseding = false;  // a check still running is replaced instead of kept
    };
    void startVerification(VerificationStart how);

    // SSL-VPN gateway: answers the challenge with this id.
    void submitEnterpriseAuth(const std::string& challengeID,
                              const std::map<std::string, std::string>& values);

   Q_SIGNALS:
    void statusChanged();
    void preparingChanged();
    void lastErrorChanged();
    void verificationChanged();
    void verifiedAtChanged();
    void enterpriseDNSCheckedChanged();
    void enterpriseStatusChanged();
    void authChallengeChanged();
    void isEnterpriseChanged();
    void statsChanged();
    void linkChanged();
    void networkSwitchingChanged();
    void connectedSinceChanged();
    void onDemandPausedChanged();
    void awaitingApprovalChanged();

   private:
    int statsObservers_ = 0;
    void refreshStatsPolling();
    using ReplyOutcome = std::function<void(std::optional<QByteArray>)>;

    // Lifecycle (VPNController.cpp).
    void updateStatus(TunnelStatus newStatus);
    void cleanup();
    void pathChanged(NetworkLink newLink);
    std::shared_ptr<TunnelConfiguration> configuredManager(const OnDemandSettings& onDemand,
                                                           const clientcore::ProfileSnapshot& profile);
    void refreshOnDemandState();
    void statusDidChange(TunnelSession* session);
    void readDisconnectError(std::shared_ptr<TunnelConfiguration> configuration, std::int64_t expected);
    QCoro::Task<void> saveOnDemandOffThenStop(std::shared_ptr<TunnelConfiguration> configuration);
    TunnelSession* providerSession() const;

    // Provider messages and statistics (VPNControllerMessages.cpp).
    void providerMessage(const QByteArray& request, Clock::Duration wait, ReplyOutcome outcome);
    QCoro::Task<std::optional<QByteArray>> providerMessage(QByteArray request, Clock::Duration wait);
    void pollStats(std::uint64_t loop);
    void acceptStatsReply(const QByteArray& reply);
    QCoro::Task<bool> sendGroupCommand(TunnelGroupCommand command, Clock::Duration wait);

    // Connectivity checks (VPNControllerChecks.cpp).
    void completeCheck(std::uint64_t id, const clientcore::ConnectivityReport& report);
    void cancelAutomaticChecks();

    // SSL-VPN gateway (VPNControllerGateway.cpp).
    void monitorEnterprise();
    void pollEnterprise(std::uint64_t loop, std::int64_t generation);
    void applyEnterpriseStatus(EnterpriseStatus newStatus);
    void finishEnterpriseAuth(const std::string& challengeID, std::int64_t generation,
                              const std::optional<QByteArray>& reply);

    VPNStatusInputs presentationInputs() const;
    // Wall-clock time for the published dates.
    static clientcore::Timestamp currentTime();
    double uptimeSeconds() const;

    // Setters of published fields: each emits its signal when the value changes.
    void setStatus(TunnelStatus value);
    void setPreparing(bool value);
    void setLastError(std::optional<std::string> value);
    void setVerification(clientcore::ConnectionVerification value);
    void setVerifiedAt(std::optional<clientcore::Timestamp> value);
    void setEnterpriseDNSChecked(bool value);
    void setEnterpriseStatus(std::optional<EnterpriseStatus> value);
    void setIsEnterprise(bool value);
    void setStats(std::optional<TunnelStatsReport> value);
    void setLink(NetworkLink value);
    void setNetworkSwitching(bool value);
    void setConnectedSince(std::optional<clientcore::Timestamp> value);
    void setOnDemandPaused(bool value);
    void setAwaitingApproval(bool value);
    void followActivator();

    TunnelSystem& system_;
    std::unique_ptr<Clock> ownClock_;
    Clock& clock_;
    SystemExtensionActivator& activator_;

    TunnelStatus status_ = TunnelStatus::disconnected;
    bool preparing_ = false;
    std::optional<std::string> lastError_;
    clientcore::ConnectionVerification verification_;
    std::optional<clientcore::Timestamp> verifiedAt_;
    bool enterpriseDNSChecked_ = false;
    std::optional<EnterpriseStatus> enterpriseStatus_;
    std::optional<EnterpriseChallenge> authChallenge_;
    bool isEnterprise_ = false;
    std::optional<TunnelStatsReport> stats_;
    NetworkLink link_;
    bool networkSwitching_ = false;
    std::optional<clientcore::Timestamp> connectedSince_;
    bool onDemandPaused_ = false;
    bool awaitingApproval_ = false;
    bool checksConnection_ = true;
    QMetaObject::Connection approvalWatch_;
    std::unique_ptr<TrafficLedger> ledger_;
    std::unique_ptr<NetworkPathMonitor> pathMonitor_;
    ScheduledCall pathRecheck_;
    clientcore::VerificationRetry retry_;
    ScheduledCall retryTask_;
    // The statistics loop and the gateway monitor: the running loop's number (0: none) and
    // its pending pause. A reply or pause of an older number is stale.
    std::uint64_t statsTask_ = 0;
    ScheduledCall statsPause_;
    std::uint64_t enterpriseMonitor_ = 0;
    ScheduledCall enterprisePause_;
    std::uint64_t loopCounter_ = 0;
    // The end of each message wait still to come, by request number.
    std::map<std::uint64_t, ScheduledCall> pendingWaits_;
    std::uint64_t waitCounter_ = 0;
    std::optional<std::string> submittedChallenge_;
    clientcore::EnterpriseProbeRecovery enterpriseRecovery_;
    ScheduledCall checkTimeout_;
    std::shared_ptr<TunnelConfiguration> manager_;
    QMetaObject::Connection observer_;
    std::int64_t generation_ = 0;

    friend class VPNControllerTestProbe;
};

}  // namespace tavorin
