/*
 * Condenses a usage account into one quota window plus expiry, and turns these into a level and
 * localized texts. The constructor picks the window once; the methods after it are const and
 * compute from the stored values. The time-based ones take the moment and zone as arguments, so
 * results for one moment agree when callers pass the same pair. The level and the expiry text both
 * build on expired and daysLeft, and the remaining text builds on remaining.
 */
#include "Shell/Summary/QuotaSummary.h"

#include <cmath>
#include <limits>

#include "Kit/Formatters.h"
#include "Platform/AppMessages.h"

namespace tavorin {
namespace {

QString text(std::string_view key, std::initializer_list<std::string_view> args = {}) {
    return QString::fromStdString(localized(key, args));
}

// Clamping before the cast keeps a huge or infinite expiry within what qint64 can hold, since an
// out-of-range double conversion is undefined.
QDateTime instant(double secondsSince1970) {
    const double milliseconds = std::floor(secondsSince1970 * 1000);
    constexpr double bound = 8.0e15;  // well inside QDateTime's range
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::clamp(milliseconds, -bound, bound)),
                                          QTimeZone::utc());
}

double seconds(const QDateTime& moment) { return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000; }

}  // namespace

QuotaSummary::QuotaSummary(const UsageAccount& account)
    : planName(account.planName),
      state(account.state),
      metered(account.policy.managed),
      expiresAt(account.expiresAt / 1000) {
    // The order is the priority: the first window with a limit wins, so an account limited by
    // month and by hour shows the month.
    const std::pair<Period, const UsageAccount::Period*> windows[] = {{Period::month, &account.usage.month},
                                                                      {Period::day, &account.usage.day},
                                                                      {Period::hour, &account.usage.hour}};
    for (const auto& [kind, window] : windows) {
        if (!window->limitBytes) continue;
        period = kind;
        used = window->totalBytes;
        limit = window->limitBytes;
        return;
    }
    // With no limit anywhere, the month's use is shown and limit stays empty, which level and
    // usedText test for.
    period = Period::month;
    used = account.usage.month.totalBytes;
}

// Counts date changes, not 24-hour spans: at 23:00 with expiry at 01:00 the next day the result is
// 1. Past and same-day expiries both give 0, so callers check expired first.
int QuotaSummary::daysLeft(const QDateTime& now, const QTimeZone& zone) const {
    const QDate today = now.toTimeZone(zone).date();
    const QDate expiryDay = instant(expiresAt).toTimeZone(zone).date();
    const qint64 days = today.daysTo(expiryDay);
    return days < 1 ? 0 : static_cast<int>(std::min<qint64>(days, std::numeric_limits<int>::max()));
}

bool QuotaSummary::expired(const QDateTime& now) const { return expiresAt <= seconds(now); }

std::int64_t QuotaSummary::remaining() const {
    // Here 0 means no limit, not an exhausted one; level tests limit before it relies on this
    // value.
    if (!limit) return 0;
    std::int64_t left = 0;
    // Limit 100 with use 130 gives -30, raised to 0 below. On overflow the sign of used tells the
    // direction: a negative use means too much left to represent.
    if (__builtin_sub_overflow(*limit, used, &left))
        return used < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return std::max<std::int64_t>(left, 0);
}

QuotaSummary::Level QuotaSummary::level(const QDateTime& now, const QTimeZone& zone) const {
    if (state != "active") return Level::critical;
    if (expired(now)) return Level::critical;
    if (metered && limit) {
        if (remaining() <= 0) return Level::critical;
        // A limit of 0 or less gets here only with a negative use; testing it first avoids
        // dividing by zero. Use of 800 out of 1000 is already a warning.
        if (*limit <= 0 || static_cast<double>(used) / static_cast<double>(*limit) >= 0.8)
            return Level::warning;
    }
    // Seven days left warns, eight does not.
    if (daysLeft(now, zone) < 8) return Level::warning;
    return Level::normal;
}

QString QuotaSummary::stateName() const {
    if (state == "paused") return text("已暂停");
    if (state == "expired") return text("已到期");
    if (state == "disabled") return text("已停用");
    if (state == "not_started") return text("尚未生效");
    return text("未知状态");
}

QString QuotaSummary::expiry(const QDateTime& now, const QTimeZone& zone, const QLocale& locale) const {
    // Must precede the day count, which is 0 both for a past expiry and for one later today.
    if (expired(now)) return text("已到期");
    const int days = daysLeft(now, zone);
    if (days < 1) return text("今天到期");
    const std::string date =
        Formatters::numericDate(instant(expiresAt).toTimeZone(zone).date(), locale).toStdString();
    return text("%@ 到期 · 剩 %lld 天", {date, std::to_string(days)});
}

QString QuotaSummary::usedText(const QLocale& locale) const {
    // Kept in a named string because the argument list holds string views, which need their text
    // alive during the call.
    const std::string usedBytes = Formatters::byteCount(used, locale).toStdString();
    if (limit) {
        const std::string limitBytes = Formatters::byteCount(*limit, locale).toStdString();
        switch (period) {
            case Period::month:
                return text("本月已用 %@ / %@", {usedBytes, limitBytes});
            case Period::day:
                return text("今日已用 %@ / %@", {usedBytes, limitBytes});
            case Period::hour:
                return text("本小时已用 %@ / %@", {usedBytes, limitBytes});
        }
    }
    switch (period) {
        case Period::month:
            return text("本月已用 %@", {usedBytes});
        case Period::day:
            return text("今日已用 %@", {usedBytes});
        case Period::hour:
            return text("本小时已用 %@", {usedBytes});
    }
    return {};
}

QString QuotaSummary::remainingText(const QLocale& locale) const {
    return text("剩余 %@", {Formatters::byteCount(remaining(), locale).toStdString()});
}

}  // namespace tavorin
