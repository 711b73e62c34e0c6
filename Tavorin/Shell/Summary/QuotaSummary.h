#pragma once
// The plan and quota of a managed-service account, condensed for the home card: one usage
// window with its use and limit, the expiry, and a judgement of normal, warning or critical.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>

#include "State/UsageAccount.h"

namespace tavorin {

struct QuotaSummary {
    enum class Period { month, day, hour };
    enum class Level { normal, warning, critical };

    std::string planName;
    std::string state;
    bool metered = false;
    Period period = Period::month;
    std::int64_t used = 0;
    std::optional<std::int64_t> limit;
    double expiresAt = 0;  // seconds since 1970-01-01 00:00 UTC

    QuotaSummary() = default;
    explicit QuotaSummary(const UsageAccount& account);

    // Calendar days from the day of `now` to the day of the expiry in `zone`; never negative.
    int daysLeft(const QDateTime& now, const QTimeZone& zone) const;
    Level level(const QDateTime& now, const QTimeZone& zone) const;
    bool expired(const QDateTime& now) const;
    // What is left of the limit, never below 0 (and without overflow for a nonsense use).
    std::int64_t remaining() const;

    QString stateName() const;
    QString expiry(const QDateTime& now, const QTimeZone& zone, const QLocale& locale = QLocale()) const;
    QString usedText(const QLocale& locale = QLocale()) const;
    QString remainingText(const QLocale& locale = QLocale()) const;

    friend bool operator==(const QuotaSummary&, const QuotaSummary&) = default;
};

}  // namespace tavorin
