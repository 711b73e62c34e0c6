/*
 * Turns raw numbers, dates and times into display text. Byte counts and ages pick a unit from a
 * table and write the number as the locale does. The date and time-of-day functions edit the
 * locale's own format string instead of building one, so its order and separators are kept. The
 * running timer takes no locale.
 */
#include "Kit/Formatters.h"

#include <array>
#include <cmath>
#include <string>

#include "Platform/AppMessages.h"

namespace tavorin::Formatters {
namespace {

QString fromKey(std::string_view key, std::int64_t number, const QLocale& locale) {
    const std::string text = locale.toString(static_cast<qlonglong>(number)).toStdString();
    return QString::fromStdString(localized(key, {text}));
}

// Drops trailing fraction zeros (and a bare decimal point) of a number the locale wrote.
QString withoutTrailingZeros(QString number, const QLocale& locale) {
    const QString point = locale.decimalPoint();
    // Without this return a whole number would lose zeros that count: "120" would become "12".
    if (!number.contains(point)) return number;
    while (number.endsWith(locale.zeroDigit())) number.chop(locale.zeroDigit().size());
    // "2.00" has become "2." by now and ends as "2", while "1.50" has stopped at "1.5".
    if (number.endsWith(point)) number.chop(point.size());
    return number;
}

// In a Qt time format an unquoted t stands for the time zone, but text between single quotes is
// literal and keeps its letters. "h:mm:ss t" becomes "h:mm:ss" once the space left over is
// trimmed.
QString withoutTimeZone(const QString& format) {
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        kept += c;
    }
    return kept.trimmed();
}

}  // namespace

QString byteCount(std::int64_t bytes, const QLocale& locale) {
    // Negating the lowest 64-bit value would overflow, so 1 is added before the negation and again
    // afterwards as unsigned: -5 gives 4 + 1 = 5.
    const std::uint64_t magnitude =
        bytes < 0 ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
    if (magnitude < 1024) return fromKey("%lld 字节", bytes, locale);
    struct Unit {
        const char* name;
        int decimals;
    };
    constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = static_cast<double>(magnitude) / 1024;
    std::size_t unit = 0;
    // A value that rounds up to 1024 of one unit is shown as 1 of the next.
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, units[unit].decimals);
        // 1,048,100 bytes are about 1023.54 KB, which rounds to 1024 without decimals, so the
        // value moves on to 0.9995 MB and is written as "1 MB".
        if (std::round(value * scale) / scale < 1024) break;
        value /= 1024;
        ++unit;
    }
    const QString number =
        withoutTrailingZeros(locale.toString(bytes < 0 ? -value : value, 'f', units[unit].decimals), locale);
    return number + u' ' + QLatin1String(units[unit].name);
}

QString timeOfDay(const QTime& time, const QLocale& locale) {
    return locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString timer(std::int64_t seconds) {
    const std::int64_t total = std::max<std::int64_t>(0, seconds);
    const auto twoDigits = [](std::int64_t value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t rest = total % 60;
    if (hours == 0) return QString::number(minutes) + u':' + twoDigits(rest);
    return QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}

QString age(std::int64_t seconds, const QLocale& locale) {
    const std::int64_t total = std::max<std::int64_t>(0, seconds);
    struct Unit {
        std::int64_t seconds;
        const char* key;
    };
    constexpr std::array<Unit, 4> units{
        {{86400, "%lld 天"}, {3600, "%lld 小时"}, {60, "%lld 分钟"}, {1, "%lld 秒"}}};
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The last unit is taken whatever the total, so 0 seconds still gives a text.
        if (total < units[i].seconds && i + 1 < units.size()) continue;
        const std::int64_t major = total / units[i].seconds;
        QString text = fromKey(units[i].key, major, locale);
        if (i + 1 < units.size()) {
            // Only the next smaller unit is considered: 7230 seconds leave 30 after 2 hours, which
            // is 0 minutes, so the hours stand alone and the 30 seconds are not shown.
            const std::int64_t minor = total % units[i].seconds / units[i + 1].seconds;
            if (minor > 0) text += u' ' + fromKey(units[i + 1].key, minor, locale);
        }
        return text;
    }
    return {};
}

QString numericDate(const QDate& date, const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype year = format.indexOf(QStringLiteral("yy"));
    // "yyyy" is also found by the search for "yy", so four characters are compared before the
    // short form is widened.
    if (year >= 0 && format.mid(year, 4) != QStringLiteral("yyyy"))
        format.replace(year, 2, QStringLiteral("yyyy"));
    return locale.toString(date, format);
}

QDateTime localDateTime(const clientcore::Timestamp& time) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(time.unixSeconds() * 1000)));
}

}  // namespace tavorin::Formatters
