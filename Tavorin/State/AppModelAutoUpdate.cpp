// The automatic update pass: refreshes, one after another and quietly, the subscriptions that
// are older than the chosen interval. Its outcomes go only to the event log.
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "State/SubscriptionAutoUpdate.h"

namespace tavorin {

using clientcore::SubscriptionProfile;
using clientcore::Timestamp;
using clientcore::Uuid;

namespace {

// A failed attempt is not repeated sooner than this, whatever the interval.
constexpr double retryWaitSeconds = 3600;

}  // namespace

QCoro::Task<void> AppModel::autoUpdateSubscriptions(SubscriptionAutoUpdate schedule,
                                                    std::optional<Uuid> excluding, Timestamp now) {
    const QPointer<AppModel> self(this);
    const std::shared_ptr<ChangeQueue> changes = changes_;
    std::vector<Uuid> due;
    {
        // The subscriptions as they stand once every earlier change has landed; each refresh
        // then takes turns of its own.
        const ChangeQueue::Turn turn = co_await changes->next();
        if (!self) co_return;
        const std::optional<std::int64_t> interval = intervalSeconds(schedule);
        if (!interval || vpnActive_ || updatingSubscriptionID_ || !store_) co_return;
        for (const SubscriptionProfile& subscription : snapshot().subscriptions) {
            if (subscription.id == excluding) continue;
            if (const auto attempt = autoUpdateAttempts_.find(subscription.id);
                attempt != autoUpdateAttempts_.end() &&
                now.secondsSinceReferenceDate < attempt->second.secondsSinceReferenceDate + retryWaitSeconds)
                continue;
            if (!subscription.lastUpdated ||
                now.secondsSinceReferenceDate >=
                    subscription.lastUpdated->secondsSinceReferenceDate + static_cast<double>(*interval))
                due.push_back(subscription.id);
        }
    }

    for (const Uuid& id : due) {
        if (vpnActive_ || updatingSubscriptionID_) co_return;
        autoUpdateAttempts_[id] = now;
        setUpdatingQuietly(true);
        bool succeeded = false;
        bool cancelled = false;
        try {
            co_await updateSubscription(id);
            succeeded = true;
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (...) {
            qCWarning(stateLog, "automatic update of a subscription failed: %s",
                      currentErrorLogText().c_str());
        }
        if (!self) co_return;
        // A cancel from outside has already ended quiet mode: the pass stops without a word.
        const bool stillQuiet = updatingQuietly_;
        setUpdatingQuietly(false);
        if (succeeded) {
            SharedStorage::record(localized("已自动更新订阅"));  // Event log
        } else if (cancelled || !stillQuiet) {
            co_return;
        } else {
            SharedStorage::record(localized("订阅自动更新未完成"));  // Event log
        }
    }
}

}  // namespace tavorin
