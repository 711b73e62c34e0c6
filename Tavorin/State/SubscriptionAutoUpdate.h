#pragma once
// How often subscriptions are refreshed again on their own, stored as a number of hours under
// "pelluxSubscriptionAutoUpdateHours". The main window's picker writes it; the account-sync
// job reads it and hands it to AppModel::autoUpdateSubscriptions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"

namespace tavorin {

enum class SubscriptionAutoUpdate : int { off = 0, sixHours = 6, twelveHours = 12, daily = 24, weekly = 168 };

// In the picker's order.
inline constexpr std::array allSubscriptionAutoUpdates{
    SubscriptionAutoUpdate::off, SubscriptionAutoUpdate::sixHours, SubscriptionAutoUpdate::twelveHours,
    SubscriptionAutoUpdate::daily, SubscriptionAutoUpdate::weekly};

// Exactly the five stored values; any other number is no case.
std::optional<SubscriptionAutoUpdate> subscriptionAutoUpdate(std::int64_t hours);
// The interval in seconds; none for `off`.
std::optional<std::int64_t> intervalSeconds(SubscriptionAutoUpdate schedule);
// The picker's localized label.
std::string label(SubscriptionAutoUpdate schedule);
// The stored schedule: `off` under UI testing, `daily` when nothing (or an unknown or
// unreadable number) is stored.
SubscriptionAutoUpdate loadSubscriptionAutoUpdate(const Preferences& defaults,
                                                  const LaunchArguments& arguments);

}  // namespace tavorin
