/*
 * Pins the exact texts for sizes, times of day, durations and dates. Unit words such as 字节 and 分钟
 * stay Chinese whichever locale is passed in; the locale decides digit grouping, the decimal mark
 * and the form of dates and times. Most tests walk a table of value and text, and a failing row
 * prints its input.
 */
#include <gtest/gtest.h>

#include "Kit/Formatters.h"

using namespace tavorin;

namespace {

// Fixed locales keep the expected texts independent of the machine the tests run on.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);
const QLocale chinese(QLocale::Chinese, QLocale::China);

}  // namespace

TEST(Formatters, ByteCounts) {
    // Units step by 1024. KB is shown whole (1536 is 1.5 KB, so 2 KB), MB with up to one decimal
    // (123456789 / 1048576 = 117.74, so 117.7) and GB with up to two, without trailing zeros. The
    // smallest 64-bit value is -8 x 2^60, so -8 EB; it has no positive counterpart, so its sign
    // can't simply be flipped.
    constexpr std::int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 字节"},
        {1023, "1,023 字节"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {1023 * KiB, "1,023 KB"},
        {MiB - 1, "1 MB"},  // 1,024 KB would round up: the next unit
        {MiB, "1 MB"},
        {123456789, "117.7 MB"},
        {900 * MiB, "900 MB"},
        {GiB, "1 GB"},
        {GiB + GiB / 2, "1.5 GB"},
        {GiB + GiB / 4 + GiB / 100, "1.26 GB"},
        {5 * 1024 * GiB, "5 TB"},
        {std::numeric_limits<std::int64_t>::max(), "8 EB"},
        {-2048, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-8 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Formatters::byteCount(bytes, english).toStdString(), text) << bytes;
    EXPECT_EQ(Formatters::byteCount(123456789, german).toStdString(), "117,7 MB");
    EXPECT_EQ(Formatters::byteCount(1023, german).toStdString(), "1.023 字节");
    EXPECT_EQ(Formatters::byteCount(GiB + GiB / 2, chinese).toStdString(), "1.5 GB");
}

TEST(Formatters, TimeOfDayWithSeconds) {
    const QTime time(13, 5, 9);
    EXPECT_EQ(Formatters::timeOfDay(time, english).toStdString(), "1:05:09 PM");
    EXPECT_EQ(Formatters::timeOfDay(time, german).toStdString(), "13:05:09");
    EXPECT_EQ(Formatters::timeOfDay(time, chinese).toStdString(), "13:05:09");
    EXPECT_EQ(Formatters::timeOfDay(QTime(0, 0, 0), chinese).toStdString(), "00:00:00");
}

TEST(Formatters, Timers) {
    // Hours appear from 3600 on and are not limited to two digits: 3845 = 3600 + 4 x 60 + 5 gives
    // 1:04:05. A negative time reads as zero.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0:00"},
                                                          {9, "0:09"},
                                                          {245, "4:05"},
                                                          {3599, "59:59"},
                                                          {3600, "1:00:00"},
                                                          {3845, "1:04:05"},
                                                          {100 * 3600 + 1, "100:00:01"},
                                                          {-5, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(Formatters::timer(seconds).toStdString(), text) << seconds;
}

TEST(Formatters, Ages) {
    // At most two units are shown and a zero second unit is left out. 3 days, 4 hours and 59
    // seconds loses its seconds, and a negative age reads as 0 秒.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 秒"},      {45, "45 秒"},
        {60, "1 分钟"},   {200, "3 分钟 20 秒"},
        {7200, "2 小时"}, {7260, "2 小时 1 分钟"},
        {86400, "1 天"},  {3 * 86400 + 4 * 3600 + 59, "3 天 4 小时"},
        {-10, "0 秒"},    {4000 * 86400LL, "4,000 天"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(Formatters::age(seconds, english).toStdString(), text) << seconds;
}

// The German form pads day and month to two digits, the other two do not; the year has four digits
// in all three.
TEST(Formatters, NumericDates) {
    const QDate date(2026, 4, 9);
    EXPECT_EQ(Formatters::numericDate(date, english).toStdString(), "4/9/2026");
    EXPECT_EQ(Formatters::numericDate(date, german).toStdString(), "09.04.2026");
    EXPECT_EQ(Formatters::numericDate(date, chinese).toStdString(), "2026/4/9");
}
