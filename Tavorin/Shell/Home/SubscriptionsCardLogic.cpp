/*
 * Turns the model's subscriptions into ready-made rows for the card and runs the update behind a
 * row's button. The personal-address check is passed in, so make() itself does not touch the
 * credentials. Failures end here: a token that cannot be read counts as absent, and a failed
 * update becomes the model's error text.
 */
#include "Shell/Home/SubscriptionsCardLogic.h"

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/SubscriptionAutoUpdate.h"
#include "State/UsageAccount.h"

namespace tavorin {

SubscriptionsCard SubscriptionsCard::make(const AppModel& model, bool managedServices, bool locked,
                                          std::int64_t autoUpdateHours,
                                          const PersonalAddressCheck& isPersonal) {
    SubscriptionsCard card;
    card.actionsEnabled = !locked;
    for (const auto& subscription : model.snapshot().subscriptions) {
        Row row;
        row.subscription = subscription;
        row.nodeCount = localized("%lld 个节点", {std::to_string(subscription.nodeIDs.size())});
        row.updating = model.updatingSubscriptionID() == subscription.id;
        // The check comes second, so no stored address is read while managed services are off.
        row.showsAccount = managedServices && isPersonal(subscription.id);
        row.updateName = localized("更新订阅 ") + subscription.name;
        row.deleteName = localized("删除订阅 ") + subscription.name;
        row.accountName = localized("账户与用量 ") + subscription.name;
        card.rows.push_back(std::move(row));
    }
    card.showsInterval = !card.rows.empty();
    // An interval that matches no offered choice leaves intervalIndex empty, so none is marked.
    if (const auto schedule = subscriptionAutoUpdate(autoUpdateHours))
        for (std::size_t index = 0; index < allSubscriptionAutoUpdates.size(); ++index)
            if (allSubscriptionAutoUpdates[index] == *schedule) card.intervalIndex = index;
    return card;
}

std::optional<std::string> personalAccountToken(const Credentials& credentials, const clientcore::Uuid& id) {
    try {
        return PersonalAccountAPI::token(credentials.secret(id));
    } catch (...) {
        return std::nullopt;
    }
}

bool hasPersonalAccountAddress(const Credentials& credentials, const clientcore::Uuid& id) {
    return personalAccountToken(credentials, id).has_value();
}

// The id and the guarded pointer are taken by value, because the coroutine outlives the call that
// started it.
QCoro::Task<void> updateSubscription(QPointer<AppModel> model, clientcore::Uuid id) {
    if (!model) co_return;
    try {
        co_await model->updateSubscription(id);
    } catch (const CancellationError&) {
    } catch (...) {
        const std::string text = currentErrorText();
        // Tested again, since the model may have gone during the wait.
        if (model) model->setError(text);
    }
}

}  // namespace tavorin
