// Creation, the tunnel configuration, connect, disconnect, on-demand, the status state machine
// and network changes.
#include "Tunnel/VPNController.h"

#include <chrono>
#include <exception>
#include <utility>

#include "BuildInfo.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Platform/Network/NetworkPathMonitor.h"
#include "Platform/Preferences.h"
#include "Platform/QueuedExecutor.h"
#include "Platform/WorkerJob.h"
#include "State/SharedStorage.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "Tunnel/TrafficLedger.h"
#include "Tunnel/TunnelLog.h"
#include "clientcore/ProfileStore.h"

namespace tavorin {

using clientcore::Timestamp;

namespace {

constexpr std::string_view serverAddress = "Pellux VPN";
constexpr auto pathRecheckDelay = std::chrono::seconds(2);

void recordEvent(std::string_view line) { SharedStorage::record(localized(line)); }

bool isOurs(const TunnelConfiguration& configuration) {
    return configuration.protocolConfiguration &&
           configuration.protocolConfiguration->providerBundleIdentifier == VPNController::providerID();
}

}  // namespace

VPNController::VPNController(QObject* parent) : VPNController(Environment{}, parent) {}

VPNController::VPNController(Environment environment, QObject* parent)
    : QObject(parent),
      system_(environment.system ? *environment.system : TunnelSystem::shared()),
      ownClock_(environment.clock ? nullptr : std::make_unique<EventLoopClock>()),
      clock_(environment.clock ? *environment.clock : *ownClock_),
      activator_(environment.activator ? *environment.activator : SystemExtensionActivator::shared()),
      ledger_(std::make_unique<TrafficLedger>(Preferences::standard())),
      pathMonitor_(environment.monitorsNetwork ? std::make_unique<NetworkPathMonitor>() : nullptr) {
    checksConnection_ = environment.checksConnection;
    // Delivered from the event loop, so a notification is handled after the step that caused it.
    observer_ = QObject::connect(&system_, &TunnelSystem::statusDidChange, this,
                                 &VPNController::statusDidChange, Qt::QueuedConnection);
    if (pathMonitor_)
        pathMonitor_->start(queuedOn(this),
                            [this](const NetworkPath& path) { pathChanged(NetworkLink(path)); });
    followActivator();
    approvalWatch_ = QObject::connect(&activator_, &SystemExtensionActivator::stateChanged, this,
                                      &VPNController::followActivator);
    // The first load fails quietly: the controller then shows its initial state.
    [](QPointer<VPNController> self) -> QCoro::Task<void> {
        try {
            co_await self->load();
        } catch (...) {
            qCWarning(tunnelLog, "first load of the tunnel configuration failed: %s",
                      currentErrorLogText().c_str());
        }
    }(this);
}

VPNController::~VPNController() {
    if (pathMonitor_) pathMonitor_->cancel();
}

void VPNController::followActivator() {
    setAwaitingApproval(activator_.state().kind == SystemExtensionActivator::State::Kind::waitingForApproval);
}

const std::string& VPNController::providerID() {
    static const std::string identifier = std::string(buildinfo::bundleIdentifier) + ".PacketTunnel";
    return identifier;
}

bool VPNController::active() const {
    return preparing_ || status_ == TunnelStatus::connected || status_ == TunnelStatus::connecting ||
           status_ == TunnelStatus::reasserting || status_ == TunnelStatus::disconnecting;
}

std::shared_ptr<TunnelConfiguration> VPNController::configuredManager(
    const OnDemandSettings& onDemand, const clientcore::ProfileSnapshot& profile) {
    const std::optional<clientcore::NodeProfile> selected = profile.selectedNode();
    setIsEnterprise(selected && selected->kind == clientcore::ProxyKind::fortinet);

    std::shared_ptr<TunnelConfiguration> configuration = manager_ ? manager_ : system_.makeConfiguration();
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = providerID();
    protocol.serverAddress = serverAddress;

    Preferences& preferences = Preferences::standard();
    const bool killSwitch = preferences.boolean(preferencekeys::killSwitch).value_or(false);
    const bool flushPreference = preferences.boolean(preferencekeys::flushDNSOnNetworkChange).value_or(false);
    const bool includeAll = killSwitch && !isEnterprise_;
    const bool flush = flushPreference && !isEnterprise_;
    protocol.providerConfiguration = {
        {"includeAllNetworks", includeAll}, {"flushDNS", flush}, {"enterprise", isEnterprise_}};
    protocol.providerConfiguration["sharedDirectory"] = SharedStorage::directory().string();
    protocol.disconnectOnSleep = false;
    protocol.includeAllNetworks = includeAll;
    protocol.excludeLocalNetworks = true;

    configuration->protocolConfiguration = std::move(protocol);
    configuration->localizedDescription = serverAddress;
    configuration->isEnabled = true;
    configuration->onDemandRules = onDemand.rules();
    configuration->isOnDemandEnabled = onDemand.enabled;
    return configuration;
}

QCoro::Task<void> VPNController::load() {
    QPointer<VPNController> self(this);
    TunnelConfigurationList configurations = co_await system_.loadAll();
    if (!self) co_return;
    for (const std::shared_ptr<TunnelConfiguration>& configuration : configurations) {
        if (!isOurs(*configuration)) continue;
        manager_ = configuration;
        const clientcore::json::Json& provider = configuration->protocolConfiguration->providerConfiguration;
        const auto enterprise = provider.is_object() ? provider.find("enterprise") : provider.end();
        setIsEnterprise(enterprise != provider.end() && enterprise->is_boolean() && enterprise->get<bool>());
        updateStatus(configuration->connection().status());
        break;
    }
    refreshOnDemandState();
}

QCoro::Task<void> VPNController::connect(ConnectionStart start) {
    if (active()) co_return;
    QPointer<VPNController> self(this);
    const std::int64_t attempt = ++generation_;
    setLastError(std::nullopt);
    setPreparing(true);
    // Superseded by a later connect() or a disconnect(): end quietly.
    const auto superseded = [&] {
        if (!self) return true;
        if (generation_ == attempt) return false;
        setPreparing(false);
        return true;
    };
    try {
        co_await activator_.activate();
        if (superseded()) co_return;
        co_await load();
        if (superseded()) co_return;
        std::shared_ptr<TunnelConfiguration> configuration =
            configuredManager(OnDemandSettings::load(Preferences::standard()), *start.profile);
        co_await system_.save(configuration);
        if (superseded()) co_return;
        co_await system_.reload(configuration);
        if (superseded()) co_return;
        manager_ = configuration;
        refreshOnDemandState();
        // Emplaced: a braced list would copy the megabytes of secrets it holds.
        TunnelStartOptions options;
        options.emplace("secrets", std::move(start.secretsOption));
        co_await configuration->connection().start(std::move(options));
        if (superseded()) co_return;
        updateStatus(configuration->connection().status());
        recordEvent("请求启动 VPN");
        setPreparing(false);
    } catch (...) {
        if (self) setPreparing(false);
        throw;
    }
}

void VPNController::disconnect() {
    ++generation_;
    cleanup();
    if (manager_) {
        TunnelSession& connection = manager_->connection();
        if (manager_->isOnDemandEnabled) {
            manager_->isOnDemandEnabled = false;
            saveOnDemandOffThenStop(manager_);
            recordEvent("手动断开，自动连接已暂停");
            if (status_ == TunnelStatus::connected || status_ == TunnelStatus::connecting ||
                status_ == TunnelStatus::reasserting)
                updateStatus(TunnelStatus::disconnecting);
        } else {
            connection.stop();
            setStatus(connection.status());
        }
    }
    recordEvent("请求停止 VPN");
}

// The tunnel is stopped whatever the save's outcome; on-demand counts as paused only once the
// system configuration really has it off, and a failed save is the user's to know.
QCoro::Task<void> VPNController::saveOnDemandOffThenStop(std::shared_ptr<TunnelConfiguration> configuration) {
    QPointer<VPNController> self(this);
    const std::int64_t expected = generation_;
    std::optional<std::string> failure;
    try {
        co_await system_.save(configuration);
    } catch (const clientcore::Error& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = localized("保存自动连接设置失败。");
    }
    configuration->connection().stop();
    if (!self) co_return;
    if (!failure) {
        if (manager_ == configuration) setOnDemandPaused(true);
        co_return;
    }
    // The stored configuration still has on-demand on; so does our copy again.
    configuration->isOnDemandEnabled = true;
    if (manager_ == configuration) setOnDemandPaused(false);
    if (generation_ == expected) setLastError(std::move(failure));
}

QCoro::Task<void> VPNController::applyOnDemand(OnDemandSettings settings) {
    QPointer<VPNController> self(this);
    co_await load();
    if (!self) co_return;
    // The settings page's road: the stored selection decides the gateway flag. It is read on a
    // worker: at 100,000 nodes the profile takes the thread that reads it some 400 ms.
    auto read = [directory = SharedStorage::directory()] {
        return clientcore::ProfileStore::inDirectory(directory).load();
    };
    const clientcore::ProfileSnapshot profile =
        co_await startOnWorker({tunnelLog, "reading the profile for on-demand connection"}, std::move(read));
    if (!self) co_return;
    std::shared_ptr<TunnelConfiguration> configuration = configuredManager(settings, profile);
    co_await system_.save(configuration);
    if (!self) co_return;
    co_await system_.reload(configuration);
    if (!self) co_return;
    manager_ = configuration;
    refreshOnDemandState();
    recordEvent(settings.enabled ? "已开启自动连接" : "已关闭自动连接");
}

void VPNController::refreshOnDemandState() {
    const OnDemandSettings settings = OnDemandSettings::load(Preferences::standard());
    setOnDemandPaused(settings.enabled && (!manager_ || !manager_->isOnDemandEnabled));
}

void VPNController::refreshOnForeground() {
    if (manager_) {
        const TunnelStatus current = manager_->connection().status();
        if (current != status_) updateStatus(current);
    }
    startVerification({.manual = true, .quiet = true});
}

void VPNController::statusDidChange(TunnelSession* session) {
    if (!manager_ || session != &manager_->connection()) return;
    updateStatus(session->status());
    recordEvent("系统隧道状态已更新");
    if (manager_ && manager_->connection().status() == TunnelStatus::disconnected)
        readDisconnectError(manager_, generation_);
}

void VPNController::readDisconnectError(std::shared_ptr<TunnelConfiguration> configuration,
                                        std::int64_t expected) {
    [](QPointer<VPNController> self, std::shared_ptr<TunnelConfiguration> configuration,
       std::int64_t expected) -> QCoro::Task<void> {
        std::optional<TunnelSystemError> error;
        try {
            error = co_await configuration->connection().fetchLastDisconnectError();
        } catch (...) {
            qCWarning(tunnelLog, "the last disconnect error could not be read: %s",
                      currentErrorLogText().c_str());
            co_return;
        }
        if (!error || !self) co_return;
        if (self->generation_ != expected || self->status_ != TunnelStatus::disconnected) co_return;
        self->setLastError(error->message());
    }(this, std::move(configuration), expected);
}

void VPNController::updateStatus(TunnelStatus newStatus) {
    const TunnelStatus previous = status_;
    setStatus(newStatus);
    switch (newStatus) {
        case TunnelStatus::connected: {
            refreshStatsPolling();
            std::optional<Timestamp> since;
            if (manager_) since = manager_->connection().connectedDate();
            if (!since) since = connectedSince_;
            if (!since) since = currentTime();
            setConnectedSince(since);
            if (isEnterprise_) {
                if (previous != TunnelStatus::connected || enterpriseMonitor_ == 0) monitorEnterprise();
            } else if (previous != TunnelStatus::connected ||
                       std::holds_alternative<clientcore::ConnectionVerification::Unchecked>(
                           verification_.phase)) {
                startVerification({.manual = true});
            }
            return;
        }
        case TunnelStatus::reasserting:
            refreshStatsPolling();
            cleanup();
            return;
        case TunnelStatus::disconnected:
            if (previous != TunnelStatus::disconnected) ledger_->clearLastTotals();
            [[fallthrough]];
        case TunnelStatus::invalid:
        case TunnelStatus::connecting:
        case TunnelStatus::disconnecting:
            refreshStatsPolling();
            setConnectedSince(std::nullopt);
            cleanup();
            return;
    }
}

void VPNController::cleanup() {
    checkTimeout_.cancel();
    cancelAutomaticChecks();
    enterpriseMonitor_ = 0;
    enterprisePause_.cancel();
    setEnterpriseStatus(std::nullopt);
    setAuthChallenge(std::nullopt);
    submittedChallenge_.reset();
    enterpriseRecovery_ = {};
    clientcore::ConnectionVerification reset = verification_;
    reset.reset();
    setVerification(std::move(reset));
}

void VPNController::pathChanged(NetworkLink newLink) {
    const NetworkLink previous = link_;
    setLink(newLink);
    if (!previous.known) return;
    if (previous.signature == newLink.signature) return;
    pathRecheck_.cancel();
    if (status_ != TunnelStatus::connected || newLink.kind == NetworkLink::Kind::none) {
        setNetworkSwitching(false);
        return;
    }
    setNetworkSwitching(true);
    recordEvent("网络变化，重新检测连接");
    pathRecheck_ = clock_.after(pathRecheckDelay, [this] {
        if (status_ != TunnelStatus::connected) return;
        retry_ = {};
        startVerification({.quiet = true, .superseding = true});
        if (!verification_.busy()) setNetworkSwitching(false);
    });
}

Timestamp VPNController::currentTime() { return Timestamp::now(); }

TunnelSession* VPNController::providerSession() const { return manager_ ? &manager_->connection() : nullptr; }

double VPNController::uptimeSeconds() const { return std::chrono::duration<double>(clock_.now()).count(); }

VPNStatusInputs VPNController::presentationInputs() const {
    VPNStatusInputs inputs;
    inputs.active = active();
    inputs.preparing = preparing_;
    inputs.awaitingApproval = awaitingApproval_;
    inputs.status = status_;
    inputs.isEnterprise = isEnterprise_;
    inputs.enterpriseStatus = enterpriseStatus_ ? &*enterpriseStatus_ : nullptr;
    inputs.phase = verification_.phase;
    inputs.verifiedAt = verifiedAt_;
    inputs.enterpriseDNSChecked = enterpriseDNSChecked_;
    inputs.networkSwitching = networkSwitching_;
    inputs.linkKind = link_.kind;
    return inputs;
}

bool VPNController::verified() const { return VPNStatusPresentation::verified(presentationInputs()); }
PowerOrbMode VPNController::orbState() const { return VPNStatusPresentation::orbState(presentationInputs()); }
std::string VPNController::statusText() const {
    return VPNStatusPresentation::statusText(presentationInputs());
}
std::string VPNController::connectionDetail() const {
    return VPNStatusPresentation::connectionDetail(presentationInputs());
}

}  // namespace tavorin
