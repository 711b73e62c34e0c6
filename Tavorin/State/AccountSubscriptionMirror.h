#pragma once
// The account's subscription kept as an ordinary subscription of the profile (the mirror),
// remembered under "pelluxAccountSubscriptionID". AppModel::syncAccountSubscription does the
// work; the main window's account sync calls the function below.
#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Async.h"
#include "Platform/Preferences.h"
#include "State/AccountStore.h"
#include "State/AppModel.h"

namespace tavorin {

// Reads the account's subscription from `store` and brings `model` in line with it. When the
// read fails, the sync is skipped and the failure passes to the caller: a failure is never
// taken as "no subscription", which would delete the mirror and its nodes.
QCoro::Task<void> syncAccountSubscription(AccountStore& store, AppModel& model, Preferences& defaults);

// The first `count` user-perceived characters of `text`.
std::string characterPrefix(std::string_view text, std::size_t count);

}  // namespace tavorin
