#pragma once
// Texts for figures that every screen shows the same way: byte counts (units of 1024), the
// time of day with seconds, running timers, ages and numeric dates, in the given locale.
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <cstdint>

#include "clientcore/Models.h"

namespace tavorin::Formatters {

// "1,023 字节", "2 KB", "117.7 MB", "1.5 GB": bytes and KB without fraction, MB with one
// digit, GB and above with two, trailing zeros dropped.
QString byteCount(std::int64_t bytes, const QLocale& locale = QLocale());

// The locale's time of day with hours, minutes and seconds, without a time zone.
QString timeOfDay(const QTime& time, const QLocale& locale = QLocale());

// A running timer: "4:05" under an hour, "1:04:05" from then on; negative counts as 0.
QString timer(std::int64_t seconds);

// How long ago: the largest two units, "45 秒", "3 分钟 20 秒", "2 小时", "3 天 4 小时".
QString age(std::int64_t seconds, const QLocale& locale = QLocale());

// The locale's numeric date with a four-digit year.
QString numericDate(const QDate& date, const QLocale& locale = QLocale());

// A stored time (seconds since 2001-01-01 UTC) as a local date and time.
QDateTime localDateTime(const clientcore::Timestamp& time);

}  // namespace tavorin::Formatters
