#pragma once
// The home page's subscriptions card: one row per subscription with its node count and age,
// update or cancel, delete and, for a personal subscription of the managed service, the
// account button; then the automatic update interval and "添加订阅".
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async.h"
#include "State/AppModel.h"

namespace tavorin {

struct SubscriptionsCard {
    struct Row {
        clientcore::SubscriptionProfile subscription;
        std::string nodeCount;  // "%lld 个节点"
        bool updating = false;  // progress and "取消" in place of the actions
        bool showsAccount = false;
        std::string updateName;  // accessible names, with the subscription's name
        std::string deleteName;
        std::string accountName;
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::vector<Row> rows;
    bool actionsEnabled = true;                // "更新", delete and "添加订阅"
    bool showsInterval = false;                // the picker and its caption, with at least one row
    std::optional<std::size_t> intervalIndex;  // none for a stored value outside the choices

    // Whether a subscription's stored address is a personal address of the managed service.
    using PersonalAddressCheck = std::function<bool(const clientcore::Uuid&)>;

    static SubscriptionsCard make(const AppModel& model, bool managedServices, bool locked,
                                  std::int64_t autoUpdateHours, const PersonalAddressCheck& isPersonal);
    friend bool operator==(const SubscriptionsCard&, const SubscriptionsCard&) = default;
};

// The personal-account token in a subscription's stored address (read from the keychain);
// absent on any failure.
std::optional<std::string> personalAccountToken(const Credentials& credentials, const clientcore::Uuid& id);
bool hasPersonalAccountAddress(const Credentials& credentials, const clientcore::Uuid& id);

// "更新": refreshes the subscription; a cancellation is silent, any other failure goes to
// the model's error text.
QCoro::Task<void> updateSubscription(QPointer<AppModel> model, clientcore::Uuid id);

}  // namespace tavorin
