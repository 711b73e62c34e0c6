/*
 * Filters the subscriptions to those whose stored secret yields an account token and downloads the
 * templates of the selected one. select() and refresh() both end in restart(), which cancels the
 * running download, clears the previous result and starts a coroutine with a fresh cancellation
 * token. The coroutine writes its result back only while its token, its id and the object itself
 * are still current, and then signals changed().
 */
#include "Editors/Connection/EnterpriseTemplatePickerLogic.h"

#include <algorithm>

#include "Platform/ErrorText.h"
#include "State/ConnectionTemplateClient.h"
#include "State/UsageAccount.h"

namespace tavorin {

using clientcore::ConnectionTemplate;
using clientcore::SubscriptionProfile;
using clientcore::Uuid;

EnterpriseTemplatePickerLogic::EnterpriseTemplatePickerLogic(std::vector<SubscriptionProfile> subscriptions,
                                                             std::shared_ptr<const Credentials> credentials,
                                                             QObject* parent, Load load)
    : QObject(parent),
      subscriptions_(std::move(subscriptions)),
      credentials_(std::move(credentials)),
      load_(std::move(load)) {
    if (!load_) {
        load_ = [](std::string token, CancellationToken cancel) {
            return EnterpriseTemplateAPI(std::move(token)).load(std::move(cancel));
        };
    }
}

EnterpriseTemplatePickerLogic::~EnterpriseTemplatePickerLogic() { running_.cancel(); }

bool EnterpriseTemplatePickerLogic::showsEmpty() const {
    // An empty list alone proves nothing, as restart() empties it too; loaded_ is set only after a
    // download succeeded.
    return loaded_ && !loading_ && !error_ && selectedID_ && items_.empty();
}

void EnterpriseTemplatePickerLogic::readEligible() {
    eligible_.clear();
    for (const SubscriptionProfile& subscription : subscriptions_) {
        // Parsing serves only as the test here and the token is discarded. A subscription whose
        // secret cannot be read or yields no token is left out; the others keep their order.
        try {
            (void)PersonalAccountAPI::token(credentials_->secret(subscription.id));
            eligible_.push_back(subscription);
        } catch (const clientcore::Error&) {
        }
    }
}

void EnterpriseTemplatePickerLogic::appear() {
    readEligible();
    if (eligible_.size() == 1) {
        select(eligible_.front().id);
        return;
    }
    Q_EMIT changed();
}

void EnterpriseTemplatePickerLogic::setSubscriptions(std::vector<SubscriptionProfile> subscriptions) {
    if (subscriptions == subscriptions_) return;
    subscriptions_ = std::move(subscriptions);
    readEligible();
    Q_EMIT changed();
}

void EnterpriseTemplatePickerLogic::select(const std::optional<Uuid>& id) {
    // Picking the current entry again keeps its result; downloading anew is left to refresh().
    if (id == selectedID_) return;
    selectedID_ = id;
    restart();
}

void EnterpriseTemplatePickerLogic::refresh() {
    if (canRefresh()) restart();
}

void EnterpriseTemplatePickerLogic::choose(const ConnectionTemplate& chosen) {
    Q_EMIT this->chosen(chosen);
    Q_EMIT dismissRequested();
}

void EnterpriseTemplatePickerLogic::close() {
    running_.cancel();
    loading_ = false;
}

void EnterpriseTemplatePickerLogic::restart() {
    running_.cancel();
    running_ = CancellationToken();
    items_.clear();
    error_.reset();
    loaded_ = false;
    loading_ = selectedID_.has_value();
    // Announced before the download starts, so listeners see the cleared list and the loading
    // state.
    Q_EMIT changed();
    if (selectedID_) download(QPointer(this), *selectedID_, running_, load_);
}

QCoro::Task<void> EnterpriseTemplatePickerLogic::download(QPointer<EnterpriseTemplatePickerLogic> self,
                                                          Uuid id, CancellationToken cancel, Load load) {
    std::string failure;
    try {
        std::string token;
        {
            // The secret's scope ends before the co_await, so the coroutine does not hold it while
            // suspended. Nothing has suspended yet, so self is still alive.
            const std::string secret = self->credentials_->secret(id);
            try {
                token = PersonalAccountAPI::token(secret);
            } catch (const clientcore::Error&) {
                throw EnterpriseTemplateError(EnterpriseTemplateError::Case::unsupported);
            }
        }
        std::vector<ConnectionTemplate> items = co_await load(std::move(token), cancel);
        // During the wait the object may be gone or the selection may have moved from A to B; A's
        // late result is then dropped.
        if (!self || cancel.isCancelled() || self->selectedID_ != id) co_return;
        self->items_ = std::move(items);
        self->loading_ = false;
        self->loaded_ = true;
        Q_EMIT self->changed();
        co_return;
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        failure = currentErrorText();
    }
    if (!self || cancel.isCancelled() || self->selectedID_ != id) co_return;
    self->error_ = std::move(failure);
    self->loading_ = false;
    Q_EMIT self->changed();
}

}  // namespace tavorin
