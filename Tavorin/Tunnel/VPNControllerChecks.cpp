// End-to-end connectivity checks through the tunnel, their time-out and their retries.
#include "Platform/AppMessages.h"
#include "State/SharedStorage.h"
#include "Tunnel/ProviderMessageReply.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

using clientcore::ConnectivityReport;
using Stage = ConnectivityReport::Stage;

namespace {

// How long a check may stay unanswered before startVerification's timer completes it as a
// time-out.
constexpr auto checkWait = std::chrono::seconds(15);

ConnectivityReport failure(Stage stage) { return ConnectivityReport{stage, 0, std::nullopt}; }

// A missing reply and one that does not decode both count as unavailable, so completeCheck can
// tell "no usable answer" from a time-out.
ConnectivityReport reportOf(const std::optional<QByteArray>& reply) {
    if (!reply) return failure(Stage::unavailable);
    std::optional<ConnectivityReport> report = ConnectivityReport::decode(
        std::string_view(reply->constData(), static_cast<std::size_t>(reply->size())));
    return report ? *report : failure(Stage::unavailable);
}

}  // namespace

// Each run gets an id and ends in completeCheck by one of three ways: the reply, the timer or a
// throwing send. The id lets a late result be told from the current run's.
void VPNController::startVerification(VerificationStart how) {
    if (!checksConnection_) return;
    // An SSL-VPN profile is not checked until a gateway status has arrived and permits it.
    if (isEnterprise_ && !(enterpriseStatus_ && enterpriseStatus_->canVerify())) return;
    if (status_ != TunnelStatus::connected) return;
    if (!how.superseding && verification_.busy()) return;
    TunnelSession* session = providerSession();
    if (!session) return;
    if (how.manual) {
        enterpriseRecovery_ = {};
        retry_.reset();
    }
    checkTimeout_.cancel();
    retryTask_.cancel();
    clientcore::ConnectionVerification started = verification_;
    const std::uint64_t id = started.start(how.quiet);
    setVerification(std::move(started));
    if (!verification_.refreshing) setVerifiedAt(std::nullopt);
    // Armed before sending, because a send that throws completes the check at once and must find
    // this timer to cancel it.
    checkTimeout_ = clock_.after(checkWait, [this, id] { completeCheck(id, failure(Stage::timeout)); });

    QPointer<VPNController> self(this);
    const std::string_view request = TunnelMessages::connectivity;
    try {
        session->sendProviderMessage(QByteArray(request.data(), static_cast<qsizetype>(request.size())),
                                     [self, id](std::optional<QByteArray> reply) {
                                         // Decoded where the reply arrives; applied on the main thread.
                                         const ConnectivityReport report = reportOf(reply);
                                         // The controller may be destroyed before the reply comes,
                                         // so `self` is tested on the main thread, where the
                                         // controller lives.
                                         runOnMainThread([self, id, report] {
                                             if (self) self->completeCheck(id, report);
                                         });
                                     });
    } catch (...) {
        completeCheck(id, failure(Stage::unavailable));
    }
}

void VPNController::completeCheck(std::uint64_t id, const ConnectivityReport& report) {
    if (status_ != TunnelStatus::connected) return;
    clientcore::ConnectionVerification completed = verification_;
    // A refused result leaves before anything changes, so it cannot cancel a newer run's timer or
    // schedule a retry.
    if (!completed.complete(id, report)) return;
    setVerification(std::move(completed));
    checkTimeout_.cancel();
    setNetworkSwitching(false);

    bool kept = false;
    if (report.stage == Stage::ok) {
        setVerifiedAt(currentTime());
        setEnterpriseDNSChecked(report.dnsChecked.value_or(false));
        retry_.reset();
    } else if (report.stage == Stage::unavailable) {
        // With no usable answer, an earlier success may still stand; the retry then runs quietly.
        kept = verification_.verified();
    }

    // Gateway failures feed the recovery state instead of scheduling a retry here. The exception
    // is a kept result: it takes the branch below, like a profile without a gateway.
    if (isEnterprise_ && !kept) {
        if (report.stage == Stage::ok)
            enterpriseRecovery_ = {};
        else
            enterpriseRecovery_.failed(report.stage, uptimeSeconds());
    } else if (report.stage != Stage::ok) {
        if (const std::optional<std::chrono::milliseconds> delay = retry_.next(report.stage)) {
            retryTask_.cancel();
            retryTask_ = clock_.after(*delay, [this, kept] {
                // The tunnel may have dropped during the delay. Without `superseding`, a check
                // already running is kept.
                if (status_ == TunnelStatus::connected) startVerification({.quiet = kept});
            });
        }
    }
    SharedStorage::record(localized("连接检测：%@", {clientcore::toText(report.stage)}));
}

// Drops only what is scheduled to follow; a check already sent keeps its time-out and can still
// complete.
void VPNController::cancelAutomaticChecks() {
    pathRecheck_.cancel();
    retryTask_.cancel();
    retry_.reset();
    setNetworkSwitching(false);
}

}  // namespace tavorin
