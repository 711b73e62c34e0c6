// The setters of the published fields: each change is announced by its own signal.
#include "Tunnel/VPNController.h"

namespace tavorin {

// Passing the current value again returns before anything is written, so callers may repeat a
// status without causing a signal.
void VPNController::setStatus(TunnelStatus value) {
    if (status_ == value) return;
    status_ = std::move(value);
    // Emitted after the field is written, because a directly connected slot runs inside this call
    // and must already find the new value in the controller.
    Q_EMIT statusChanged();
}

void VPNController::setPreparing(bool value) {
    if (preparing_ == value) return;
    preparing_ = std::move(value);
    Q_EMIT preparingChanged();
}

void VPNController::setVerification(clientcore::ConnectionVerification value) {
    if (verification_ == value) return;
    verification_ = std::move(value);
    Q_EMIT verificationChanged();
}

void VPNController::setVerifiedAt(std::optional<clientcore::Timestamp> value) {
    // Two empty optionals compare equal, so clearing an already cleared time is silent, while
    // going from empty to a time, or back, is announced.
    if (verifiedAt_ == value) return;
    verifiedAt_ = std::move(value);
    Q_EMIT verifiedAtChanged();
}

void VPNController::setEnterpriseDNSChecked(bool value) {
    if (enterpriseDNSChecked_ == value) return;
    enterpriseDNSChecked_ = std::move(value);
    Q_EMIT enterpriseDNSCheckedChanged();
}

void VPNController::setEnterpriseStatus(std::optional<EnterpriseStatus> value) {
    // The gateway loop passes a freshly decoded status each round; this comparison keeps rounds
    // with an equal status from emitting.
    if (enterpriseStatus_ == value) return;
    enterpriseStatus_ = std::move(value);
    Q_EMIT enterpriseStatusChanged();
}

void VPNController::setAuthChallenge(std::optional<EnterpriseChallenge> value) {
    // Each status outside the auth phase clears the challenge, and only the first clearing after a
    // shown one gets past this line.
    if (authChallenge_ == value) return;
    authChallenge_ = std::move(value);
    Q_EMIT authChallengeChanged();
}

void VPNController::setIsEnterprise(bool value) {
    if (isEnterprise_ == value) return;
    isEnterprise_ = std::move(value);
    Q_EMIT isEnterpriseChanged();
}

// Every decoded reply is news to the views (rates, connections); comparing 300 connections
// first would cost more than it saves.
void VPNController::setStats(std::optional<TunnelStatsReport> value) {
    // Only empty after empty is silent. A report followed by an equal report emits twice, and
    // dropping the last report emits once.
    if (!value && !stats_) return;
    stats_ = std::move(value);
    Q_EMIT statsChanged();
}

void VPNController::setLink(NetworkLink value) {
    if (link_ == value) return;
    link_ = std::move(value);
    Q_EMIT linkChanged();
}

void VPNController::setNetworkSwitching(bool value) {
    if (networkSwitching_ == value) return;
    networkSwitching_ = std::move(value);
    Q_EMIT networkSwitchingChanged();
}

void VPNController::setConnectedSince(std::optional<clientcore::Timestamp> value) {
    if (connectedSince_ == value) return;
    connectedSince_ = std::move(value);
    Q_EMIT connectedSinceChanged();
}

void VPNController::setOnDemandPaused(bool value) {
    if (onDemandPaused_ == value) return;
    onDemandPaused_ = std::move(value);
    Q_EMIT onDemandPausedChanged();
}

void VPNController::setAwaitingApproval(bool value) {
    if (awaitingApproval_ == value) return;
    awaitingApproval_ = std::move(value);
    Q_EMIT awaitingApprovalChanged();
}

// Every failure is announced, also one with the same text as the last: the window shows each.
void VPNController::setLastError(std::optional<std::string> value) {
    // Clearing an error that is already absent stays silent; two failures with equal text give two
    // signals.
    if (!value && !lastError_) return;
    lastError_ = std::move(value);
    Q_EMIT lastErrorChanged();
}

}  // namespace tavorin
