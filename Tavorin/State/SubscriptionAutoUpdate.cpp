/*
 * Converts between a stored number of hours, a refresh schedule, its interval in seconds and its
 * label. Each enumerator's value is its number of hours, which both the matching and the seconds
 * rely on. Loading matches the stored number against the list of schedules and falls back to
 * daily.
 */
#include "State/SubscriptionAutoUpdate.h"

#include "Platform/AppMessages.h"

namespace tavorin {

std::optional<SubscriptionAutoUpdate> subscriptionAutoUpdate(std::int64_t hours) {
    for (const SubscriptionAutoUpdate schedule : allSubscriptionAutoUpdates) {
        // Compared in 64 bits, so a huge stored number is not narrowed into a valid case; 7
        // matches nothing.
        if (static_cast<std::int64_t>(schedule) == hours) return schedule;
    }
    return std::nullopt;
}

std::optional<std::int64_t> intervalSeconds(SubscriptionAutoUpdate schedule) {
    if (schedule == SubscriptionAutoUpdate::off) return std::nullopt;
    // Widened before multiplying: weekly gives 168 * 3600 = 604800.
    return static_cast<std::int64_t>(schedule) * 3600;
}

std::string label(SubscriptionAutoUpdate schedule) {
    switch (schedule) {
        case SubscriptionAutoUpdate::off:
            return localized("不自动更新");  // Subscription auto-update: off
        // Subscription auto-update interval
        case SubscriptionAutoUpdate::sixHours:
            return localized("每 6 小时");
        case SubscriptionAutoUpdate::twelveHours:
            return localized("每 12 小时");
        case SubscriptionAutoUpdate::daily:
            return localized("每天");
        case SubscriptionAutoUpdate::weekly:
            return localized("每周");
    }
    return localized("每天");
}

SubscriptionAutoUpdate loadSubscriptionAutoUpdate(const Preferences& defaults,
                                                  const LaunchArguments& arguments) {
    if (arguments.uiTesting()) return SubscriptionAutoUpdate::off;
    const std::optional<std::int64_t> hours = defaults.integer(preferencekeys::subscriptionAutoUpdateHours);
    // Only an absent number means daily here; a stored 0 goes on and matches `off`.
    if (!hours) return SubscriptionAutoUpdate::daily;
    return subscriptionAutoUpdate(*hours).value_or(SubscriptionAutoUpdate::daily);
}

}  // namespace tavorin
