// Provider messages with their waits, the statistics polling and the two group commands.
#include <algorithm>
#include <coroutine>

#include "Platform/ErrorText.h"
#include "Tunnel/ProviderMessageReply.h"
#include "Tunnel/TrafficLedger.h"
#include "Tunnel/TunnelLog.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

namespace {

constexpr auto statsPause = std::chrono::seconds(1);

// Copies the characters, so the result does not depend on how long the view's text lives.
QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Only for messages whose contract has a wait; the optional is dereferenced without a test.
Clock::Duration waitOf(ProviderMessage message) { return *contractOf(message).wait; }

bool accepted(const std::optional<QByteArray>& reply) {
    return reply &&
           isAcceptedReply(std::string_view(reply->constData(), static_cast<std::size_t>(reply->size())));
}

// The outcome of one request for a coroutine: delivered on the main thread, either before the
// coroutine waits (then it does not suspend) or later (then it resumes it).
struct ReplyWait {
    // Shared by the coroutine and the callback that delivers, so it outlives whichever of them
    // finishes first.
    struct State {
        // The outer optional tells whether an outcome was delivered, the inner one whether it
        // holds a reply. A timeout is therefore a filled outer value with an empty inner one, and
        // it ends the wait.
        std::optional<std::optional<QByteArray>> value;
        std::coroutine_handle<> waiting;

        void deliver(std::optional<QByteArray> reply) {
            value.emplace(std::move(reply));
            // The handle is taken out before resuming, so it cannot be resumed a second time
            // through this state.
            if (waiting) std::exchange(waiting, nullptr).resume();
        }
    };
    std::shared_ptr<State> state;

    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiting = handle; }
    // Moves the value out, so one ReplyWait is good for one co_await.
    std::optional<QByteArray> await_resume() { return std::move(*state->value); }
};

}  // namespace

// Sends a request and passes its reply, or nothing, to the outcome. The provider's answer, the end
// of the wait and a throwing send all resolve the same ProviderMessageReply.
void VPNController::providerMessage(const QByteArray& request, Clock::Duration wait, ReplyOutcome outcome) {
    TunnelSession* session = status_ == TunnelStatus::connected ? providerSession() : nullptr;
    if (!session) {
        // Runs before this method returns, so callers must be ready for an outcome during their
        // own call; the coroutine overload handles that through await_ready().
        outcome(std::nullopt);
        return;
    }
    const std::uint64_t id = ++waitCounter_;
    QPointer<VPNController> self(this);
    auto reply = std::make_shared<ProviderMessageReply>(
        onMainThread([self, id, outcome = std::move(outcome)](std::optional<QByteArray> value) {
            // Removes this request's own timer before the outcome runs. A destroyed controller
            // skips only this step; the outcome is still called.
            if (self) self->pendingWaits_.erase(id);
            outcome(std::move(value));
        }));
    // Stored before the send, so that the entry exists by the time an outcome erases it.
    pendingWaits_[id] = clock_.after(wait, [reply] { reply->resolve(std::nullopt); });
    try {
        session->sendProviderMessage(
            request, [reply](std::optional<QByteArray> value) { reply->resolve(std::move(value)); });
    } catch (...) {
        // A refused send is no answer; the tunnel system's reason is not the user's concern.
        reply->resolve(std::nullopt);
    }
}

// The request is taken by value because a coroutine's frame must own what it uses.
QCoro::Task<std::optional<QByteArray>> VPNController::providerMessage(QByteArray request,
                                                                      Clock::Duration wait) {
    ReplyWait reply{std::make_shared<ReplyWait::State>()};
    providerMessage(request, wait, [state = reply.state](std::optional<QByteArray> value) {
        state->deliver(std::move(value));
    });
    co_return co_await reply;
}

void VPNController::addStatsObserver() {
    ++statsObservers_;
    refreshStatsPolling();
}

void VPNController::removeStatsObserver() {
    // The floor of zero keeps a surplus removal from cancelling a later observer: 0 - 1 becomes 0,
    // and the next add gives 1 and can start polling.
    statsObservers_ = std::max(0, statsObservers_ - 1);
    refreshStatsPolling();
}

// Brings the loop in line with the observer count and the status, so it has to run after a change
// of either.
void VPNController::refreshStatsPolling() {
    if (statsObservers_ > 0 && status_ == TunnelStatus::connected) {
        // A running loop serves further observers too; a second one would double the requests.
        if (statsTask_ != 0) return;
        const std::uint64_t loop = statsTask_ = ++loopCounter_;
        statsPause_ = clock_.after(Clock::Duration::zero(), [this, loop] { pollStats(loop); });
        return;
    }
    // Zero means no loop. A reply still under way finds a number other than its own and is
    // dropped.
    statsTask_ = 0;
    statsPause_.cancel();
    // When only the observers leave, the last report stays published; leaving the connected state
    // clears it.
    if (status_ != TunnelStatus::connected) setStats(std::nullopt);
}

// One round of the loop: ask, use the reply, pause a second. There is never more than one
// statistics request of this controller in flight.
void VPNController::pollStats(std::uint64_t loop) {
    if (statsTask_ != loop) return;
    QPointer<VPNController> self(this);
    providerMessage(bytesOf(TunnelMessages::stats), waitOf(ProviderMessage::stats),
                    [self, loop](std::optional<QByteArray> reply) {
                        if (!self || self->statsTask_ != loop) return;
                        // A missing reply skips just this round's report; the next round is
                        // scheduled regardless.
                        if (reply) self->acceptStatsReply(*reply);
                        self->statsPause_ = self->clock_.after(
                            statsPause, [raw = self.data(), loop] { raw->pollStats(loop); });
                    });
}

// An unreadable reply is skipped: the last report stays published and the ledger untouched.
void VPNController::acceptStatsReply(const QByteArray& reply) {
    std::optional<TunnelStatsReport> report = TunnelStatsReport::decode(
        std::string_view(reply.constData(), static_cast<std::size_t>(reply.size())));
    if (!report) return;
    // Read before the report is moved into the field. An unavailable report is still published but
    // never reaches the ledger.
    const bool available = report->available;
    setStats(std::move(report));
    if (available) ledger_->record(*stats_);
}

QCoro::Task<bool> VPNController::runURLTest() {
    co_return co_await sendGroupCommand(TunnelGroupCommand::urlTest(), waitOf(ProviderMessage::urlTest));
}

QCoro::Task<bool> VPNController::selectGroupOutbound(std::string tag) {
    co_return co_await sendGroupCommand(TunnelGroupCommand::selectOutbound(std::move(tag)),
                                        waitOf(ProviderMessage::selectOutbound));
}

// True only for an accepted reply; a failed encoding, a missing reply and a refusal all give
// false, without telling which it was.
QCoro::Task<bool> VPNController::sendGroupCommand(TunnelGroupCommand command, Clock::Duration wait) {
    std::optional<std::string> encoded;
    try {
        encoded = command.encode();
    } catch (...) {
        qCWarning(tunnelLog, "a group command could not be encoded: %s", currentErrorLogText().c_str());
        co_return false;
    }
    const std::optional<QByteArray> reply = co_await providerMessage(bytesOf(*encoded), wait);
    co_return accepted(reply);
}

}  // namespace tavorin
