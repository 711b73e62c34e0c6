// The SSL-VPN gateway session: status polled once a second, challenges handed to the user and
// answered, and the checks the gateway's readiness starts.
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Records/EnterpriseAuthSubmission.h"
#include "Tunnel/ProviderMessageReply.h"
#include "Tunnel/TunnelLog.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

namespace {

// Counted from the handling of a reply, not from the sending of the request, so a slow answer
// lengthens the round instead of letting requests pile up.
constexpr auto gatewayPause = std::chrono::seconds(1);
constexpr std::string_view notSubmitted = "认证请求未提交，请重新输入或断开后重试。";

// The view borrows the array's bytes and holds only while the array lives unchanged.
std::string_view textOf(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A missing reply and an undecodable one both become a status in phase unavailable, so
// applyEnterpriseStatus() needs no separate path for failed polls.
EnterpriseStatus statusOf(const std::optional<QByteArray>& reply) {
    if (reply) {
        if (std::optional<EnterpriseStatus> status = EnterpriseStatus::decode(textOf(*reply))) return *status;
    }
    EnterpriseStatus unavailable;
    unavailable.phase = EnterpriseStatus::Phase::unavailable;
    return unavailable;
}

}  // namespace

// Starts a new polling loop and retires the previous one: the new number in enterpriseMonitor_
// makes older rounds and late replies stop at their comparison. With loop 4 waiting for its reply,
// a restart sets 5, and the reply for 4 is dropped without scheduling another round.
void VPNController::monitorEnterprise() {
    if (!checksConnection_) return;
    enterprisePause_.cancel();
    const std::uint64_t loop = enterpriseMonitor_ = ++loopCounter_;
    const std::int64_t remembered = generation_;
    enterprisePause_ =
        clock_.after(Clock::Duration::zero(), [this, loop, remembered] { pollEnterprise(loop, remembered); });
}

void VPNController::pollEnterprise(std::uint64_t loop, std::int64_t remembered) {
    if (enterpriseMonitor_ != loop) return;
    // Returning here schedules nothing, so the loop ends for good; polling resumes only through
    // another monitorEnterprise().
    if (status_ != TunnelStatus::connected || generation_ != remembered || !providerSession()) return;
    QPointer<VPNController> self(this);
    providerMessage(QByteArray::fromStdString(std::string(TunnelMessages::enterpriseStatus)),
                    *contractOf(ProviderMessage::enterpriseStatus).wait,
                    [self, loop, remembered](std::optional<QByteArray> reply) {
                        // The conditions are tested again because the controller may have been
                        // destroyed, restarted its loop or changed its connection while the reply
                        // was under way.
                        if (!self || self->enterpriseMonitor_ != loop) return;
                        if (self->generation_ != remembered || self->status_ != TunnelStatus::connected)
                            return;
                        self->applyEnterpriseStatus(statusOf(reply));
                        self->enterprisePause_ = self->clock_.after(
                            gatewayPause,
                            [raw = self.data(), loop, remembered] { raw->pollEnterprise(loop, remembered); });
                    });
}

void VPNController::applyEnterpriseStatus(EnterpriseStatus newStatus) {
    // Read before setEnterpriseStatus() replaces the old status, since the start of a check
    // depends on the change from not ready to ready.
    const bool wasReady = enterpriseStatus_ && enterpriseStatus_->canVerify();
    const bool ready = newStatus.canVerify();
    // Phase and challenge are copied out first, because newStatus is moved from below.
    const EnterpriseStatus::Phase phase = newStatus.phase;
    std::optional<EnterpriseChallenge> challenge = newStatus.challenge;
    setEnterpriseStatus(std::move(newStatus));

    if (phase == EnterpriseStatus::Phase::auth) {
        // An answered challenge stays hidden; one the user closed comes back.
        if (challenge && submittedChallenge_ != challenge->id) setAuthChallenge(std::move(challenge));
    } else {
        setAuthChallenge(std::nullopt);
    }

    // A check starts when the gateway becomes ready, or while it stays ready with nothing checked
    // yet; consumeReadyCheck() has the last word in both cases.
    if (ready && (!wasReady || std::holds_alternative<clientcore::ConnectionVerification::Unchecked>(
                                   verification_.phase))) {
        if (enterpriseRecovery_.consumeReadyCheck()) startVerification({});
    } else if (ready) {
        // A gateway that stays ready gets a repeated check once its due time has passed. Clearing
        // dueAt first gives one check per due time: with dueAt 95 and uptime 100 this poll starts
        // it, and the next finds no due time.
        if (enterpriseRecovery_.dueAt && uptimeSeconds() >= *enterpriseRecovery_.dueAt) {
            enterpriseRecovery_.dueAt.reset();
            ++enterpriseRecovery_.attempts;
            startVerification({});
        }
    } else {
        // An unavailable status, which also stands for a missed reply, drops only the due time and
        // keeps the attempt count. Other phases that are not ready start the recovery record
        // afresh.
        if (phase == EnterpriseStatus::Phase::unavailable)
            enterpriseRecovery_.dueAt.reset();
        else
            enterpriseRecovery_ = {};
        checkTimeout_.cancel();
        // The reset is done on a copy, so setVerification() can still compare it with the
        // published verdict and emit only on a real change.
        clientcore::ConnectionVerification reset = verification_;
        reset.reset();
        setVerification(std::move(reset));
        setVerifiedAt(std::nullopt);
    }
}

void VPNController::submitEnterpriseAuth(const std::string& challengeID,
                                         const std::map<std::string, std::string>& values) {
    // An answer to a challenge that is no longer the published one is dropped without a message.
    if (status_ != TunnelStatus::connected || !authChallenge_ || authChallenge_->id != challengeID) return;
    TunnelSession* session = providerSession();
    if (!session) return;
    std::optional<std::string> encoded;
    try {
        encoded = EnterpriseAuthSubmission{std::string(TunnelMessages::enterpriseAuth), challengeID, values}
                      .encode();
    } catch (...) {
        qCWarning(tunnelLog, "the gateway sign-in could not be encoded: %s", currentErrorLogText().c_str());
    }
    // Nothing is sent; the user is told instead of waiting for an answer that cannot come.
    if (!encoded || encoded->size() > *contractOf(ProviderMessage::enterpriseAuth).maxRequestBytes) {
        setLastError(localized(notSubmitted));
        return;
    }
    const std::int64_t remembered = generation_;
    // Marked before sending, so a poll that still reports this challenge while the reply is
    // pending does not publish it again.
    submittedChallenge_ = challengeID;
    QPointer<VPNController> self(this);
    try {
        session->sendProviderMessage(
            QByteArray::fromStdString(*encoded),
            onMainThread([self, challengeID, remembered](std::optional<QByteArray> reply) {
                if (self) self->finishEnterpriseAuth(challengeID, remembered, reply);
            }));
    } catch (...) {
        // Without the mark, the next poll in the auth phase can offer the same challenge again.
        submittedChallenge_.reset();
        setLastError(localized(notSubmitted));
    }
}

void VPNController::finishEnterpriseAuth(const std::string& challengeID, std::int64_t remembered,
                                         const std::optional<QByteArray>& reply) {
    if (generation_ != remembered || status_ != TunnelStatus::connected) return;
    if (reply && isAcceptedReply(textOf(*reply))) {
        // The gateway may already have asked the next question: if "a" was answered and a poll has
        // since published "b", the reply for "a" must leave "b" in place.
        if (authChallenge_ && authChallenge_->id == challengeID) setAuthChallenge(std::nullopt);
        return;
    }
    // No reply and a reply that is not accepted end alike: the mark goes, so polling can bring the
    // challenge back, and the user is told.
    submittedChallenge_.reset();
    setLastError(localized(notSubmitted));
}

}  // namespace tavorin
