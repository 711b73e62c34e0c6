/*
 * Checks what is shown of a node and an account: the region found in a node name, the usage
 * window, level and texts of a quota, the latency colours, and the widgets built from them. An
 * account in milliseconds becomes a QuotaSummary in seconds, which answers level and texts for a
 * given moment and zone, and QuotaCard puts those answers into labels. The tests share one fixed
 * moment and zone, and the fixture fixes the default locale because dates and region names are
 * formatted with it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "Kit/LatencyPill.h"
#include "Kit/PelluxTheme.h"
#include "Shell/Summary/NodeRegion.h"
#include "Shell/Summary/QuotaCard.h"
#include "Shell/Summary/QuotaSummary.h"
#include "Shell/Summary/RegionBadge.h"

using namespace tavorin;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t GiB = 1024 * MiB;

// The constant below is built from this zone while globals are initialised, which runs top to
// bottom within one file, so the zone has to stay above it.
const QTimeZone shanghai("Asia/Shanghai");
// 2026-03-10 15:00 in Shanghai.
const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), shanghai);

double millisecondsAt(const QDateTime& moment) { return static_cast<double>(moment.toMSecsSinceEpoch()); }

// A managed, active account with usage in each window and no limits, so a test sets only the limit
// it is about. Without changes it gives the month as the window and nothing to run out of.
UsageAccount account(std::string state = "active", QDateTime expires = now.addDays(30)) {
    UsageAccount made;
    made.planName = "专业版";
    made.state = std::move(state);
    made.expiresAt = millisecondsAt(expires);
    made.policy.managed = true;
    made.usage.month.totalBytes = 5 * GiB;
    made.usage.day.totalBytes = 900 * MiB;
    made.usage.hour.totalBytes = 10 * MiB;
    return made;
}

class Summary : public ::testing::Test {
   protected:
    // Expected dates such as 4/9/2026 are the US English short form; under another default locale
    // the same day would be written differently.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

}  // namespace

TEST_F(Summary, RegionDetection) {
    struct Case {
        std::string name;
        std::optional<std::string> code;
    };
    // The rows also pin how keywords match: case is ignored even for accented letters, "us" inside
    // "Plus" does not count, yet "Indiana" still gives IN. A bare DE gives nothing while GER does.
    const Case cases[] = {
        {"\U0001F1EF\U0001F1F5 东京 01", "JP"},     // the flag decides
        {"香港 \U0001F1FA\U0001F1F8 01", "US"},     // a flag wins over an earlier keyword
        {"\U0001F1EF x \U0001F1F5", std::nullopt},  // indicators that are not neighbours
        {"香港 IPLC 01", "HK"},
        {"印度尼西亚-01", "ID"},  // the longer keyword at the same place
        {"Osaka / Tokyo", "JP"},
        {"Frankfurt-DE", "DE"},
        {"DE-01", std::nullopt},
        {"GER-01", "DE"},
        {"US-LA-01", "US"},
        {"Plus 01", std::nullopt},
        {"Indiana", "IN"},
        {"01-uk-Premium", "GB"},
        {"Tokyo via Hong Kong", "JP"},  // the earliest keyword wins
        {"SÃO PAULO 2", "BR"},
        {"Sa\u0303o Paulo", "BR"},  // decomposed spelling
        {"TÜRKIYE", "TR"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = NodeRegion::detect(c.name);
        // Both sides become an optional code, so a missing region and a wrong one fail in the same
        // comparison, with the node name as the message.
        EXPECT_EQ(found ? std::optional<std::string>(found->code) : std::nullopt, c.code) << c.name;
    }
    // The tables are counted as well, so adding or removing a keyword entry or a region has to be
    // matched here.
    EXPECT_EQ(NodeRegion::keywords().size(), 23u);
    EXPECT_EQ(NodeRegion::codes().size(), 21u);
}

TEST_F(Summary, QuotaWindowAndTexts) {
    UsageAccount dayLimited = account();
    // Only the day has a limit, so the day is the window chosen. 900 of 1024 MiB is about 88 %,
    // past the 80 % mark, hence the warning, and 1024 - 900 leaves 124. The texts say MB and GB
    // for binary units.
    dayLimited.usage.day.limitBytes = GiB;
    const QuotaSummary day(dayLimited);
    EXPECT_EQ(day.period, QuotaSummary::Period::day);
    EXPECT_EQ(day.used, 900 * MiB);
    EXPECT_EQ(day.limit, GiB);
    EXPECT_EQ(day.level(now, shanghai), QuotaSummary::Level::warning);
    EXPECT_EQ(day.usedText().toStdString(), "今日已用 900 MB / 1 GB");
    EXPECT_EQ(day.remainingText().toStdString(), "剩余 124 MB");
    EXPECT_EQ(day.expiry(now, shanghai).toStdString(), "4/9/2026 到期 · 剩 30 天");

    const QuotaSummary unlimited(account());
    EXPECT_EQ(unlimited.period, QuotaSummary::Period::month);
    EXPECT_EQ(unlimited.used, 5 * GiB);
    EXPECT_FALSE(unlimited.limit);
    EXPECT_EQ(unlimited.level(now, shanghai), QuotaSummary::Level::normal);
    EXPECT_EQ(unlimited.usedText().toStdString(), "本月已用 5 GB");

    // With a limit on the hour alone the hour is chosen; adding one to the month moves the choice,
    // although the hour keeps its limit.
    UsageAccount hourly = account();
    hourly.usage.hour.limitBytes = 100 * MiB;
    EXPECT_EQ(QuotaSummary(hourly).usedText().toStdString(), "本小时已用 10 MB / 100 MB");
    hourly.usage.month.limitBytes = 10 * GiB;  // the month comes first
    EXPECT_EQ(QuotaSummary(hourly).period, QuotaSummary::Period::month);
    // The account holds milliseconds since the epoch, the summary seconds.
    EXPECT_EQ(QuotaSummary(account()).expiresAt, millisecondsAt(now.addDays(30)) / 1000);
}

TEST_F(Summary, QuotaLevels) {
    struct Case {
        std::string state;
        QDateTime expires;
        bool metered;
        std::int64_t used;
        std::optional<std::int64_t> limit;
        QuotaSummary::Level level;
        // Empty means the row does not check the expiry text.
        std::string expiry;
    };
    using L = QuotaSummary::Level;
    // Remaining days are counted by calendar date in the given zone, not by 24 hour spans: 23:30
    // today is still today, while 00:10 tomorrow is only 9 h 10 min away and already counts as 1
    // day.
    const QDateTime laterToday(QDate(2026, 3, 10), QTime(23, 30), shanghai);
    const QDateTime tomorrowMorning(QDate(2026, 3, 11), QTime(0, 10), shanghai);
    // Each limit of a band has a row on either side: 7 days left warns and 8 does not, 800 of 1000
    // warns and 799 does not. The row with the smallest used and the largest limit would overflow
    // a plain 64-bit subtraction. States compare with case, so "Active" is not active.
    const Case cases[] = {
        {"active", now, true, 0, std::nullopt, L::critical, "已到期"},  // expiry exactly now
        {"active", now.addSecs(-1), true, 0, std::nullopt, L::critical, "已到期"},
        {"active", laterToday, true, 0, std::nullopt, L::warning, "今天到期"},
        {"active", tomorrowMorning, true, 0, std::nullopt, L::warning, "3/11/2026 到期 · 剩 1 天"},
        {"active", now.addDays(8), true, 10, 1000, L::normal, "3/18/2026 到期 · 剩 8 天"},
        {"active", now.addDays(7), true, 10, 1000, L::warning, "3/17/2026 到期 · 剩 7 天"},
        {"active", now.addDays(30), true, 800, 1000, L::warning, ""},  // 80 % used
        {"active", now.addDays(30), true, 799, 1000, L::normal, ""},
        {"active", now.addDays(30), true, 1000, 1000, L::critical, ""},  // nothing left
        {"active", now.addDays(30), true, 2000, 1000, L::critical, ""},
        {"active", now.addDays(30), true, 0, 0, L::critical, ""},
        {"active", now.addDays(30), true, -5, 0, L::warning, ""},       // a limit of 0 is a warning at best
        {"active", now.addDays(30), false, 2000, 1000, L::normal, ""},  // unmetered ignores the limit
        {"active", now.addDays(30), true, std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::max(), L::normal, ""},
        {"paused", now.addDays(30), true, 0, std::nullopt, L::critical, ""},
        {"Active", now.addDays(30), true, 0, std::nullopt, L::critical, ""},
    };
    for (const auto& c : cases) {
        QuotaSummary summary;
        summary.state = c.state;
        summary.expiresAt = millisecondsAt(c.expires) / 1000;
        summary.metered = c.metered;
        summary.used = c.used;
        summary.limit = c.limit;
        // Names the failing row by its date and usage, since the checks below share their lines.
        SCOPED_TRACE(c.expires.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.used));
        EXPECT_EQ(summary.level(now, shanghai), c.level);
        if (!c.expiry.empty()) {
            EXPECT_EQ(summary.expiry(now, shanghai).toStdString(), c.expiry);
        }
        // Overuse is clamped: 2000 used of 1000 leaves 0, not -1000. This also holds for rows
        // without a limit.
        EXPECT_GE(summary.remaining(), 0);
    }
}

TEST_F(Summary, StateNames) {
    // The name is for accounts that are not active, so "active" gets the same text as a state
    // nobody knows.
    const std::pair<const char*, const char*> names[] = {{"paused", "已暂停"},   {"expired", "已到期"},
                                                         {"disabled", "已停用"}, {"not_started", "尚未生效"},
                                                         {"active", "未知状态"}, {"weird", "未知状态"}};
    for (const auto& [state, name] : names) {
        QuotaSummary summary;
        summary.state = state;
        EXPECT_EQ(summary.stateName().toStdString(), name);
    }
}

TEST_F(Summary, LatencyPillColours) {
    using R = NodeLatencyResult;
    // The edges are 200 and 500 ms, each belonging to the slower band. A failure shares the red of
    // the slowest band, and a missing result looks like a running test.
    const std::pair<std::optional<R>, QColor> bands[] = {
        {R::ms(1), PelluxTheme::success()},        {R::ms(199), PelluxTheme::success()},
        {R::ms(200), SystemColors::orange()},      {R::ms(499), SystemColors::orange()},
        {R::ms(500), SystemColors::red()},         {R::failed(), SystemColors::red()},
        {R::testing(), SystemColors::secondary()}, {std::nullopt, SystemColors::secondary()},
    };
    for (const auto& [result, colour] : bands) {
        const auto pill = LatencyPill::make(result, QStringLiteral("label"));
        ASSERT_TRUE(pill);
        EXPECT_EQ(pill->color, colour);
        EXPECT_EQ(pill->text, QStringLiteral("label"));
    }
    EXPECT_EQ(LatencyPill::make(R::testing(), QStringLiteral("测速中"))->color, SystemColors::secondary());
    EXPECT_EQ(LatencyPill::make(R::failed(), QStringLiteral("超时"))->color, SystemColors::red());
    // The label decides whether there is a pill at all: without one, even a good measurement gives
    // none.
    EXPECT_FALSE(LatencyPill::make(R::ms(5), std::nullopt));

    LatencyPillWidget widget;
    widget.setPill(LatencyPill::make(R::ms(80), QStringLiteral("80 ms")));
    EXPECT_FALSE(widget.isHidden());
    EXPECT_EQ(widget.accessibleName(), QStringLiteral("80 ms"));
    widget.setPill(std::nullopt);
    EXPECT_TRUE(widget.isHidden());
}

TEST_F(Summary, RegionBadgeNamesItsRegion) {
    RegionBadge badge(NodeRegion{"JP"});
    EXPECT_EQ(badge.objectName(), QStringLiteral("currentNodeRegion"));
    EXPECT_EQ(badge.size(), QSize(36, 36));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Japan"));
    // Region names follow the default locale at the time of the call. TearDown replaces this
    // setting, so it does not reach the next test.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(RegionBadge::regionName(NodeRegion{"JP"}), QStringLiteral("日本"));
    // A code without a known territory is shown as it is.
    EXPECT_EQ(RegionBadge::regionName(NodeRegion{"XY"}), QStringLiteral("XY"));
    badge.setRegion(std::nullopt);
    EXPECT_TRUE(badge.accessibleName().isEmpty());
}

TEST_F(Summary, QuotaCardShowsItsParts) {
    UsageAccount limited = account();
    limited.usage.day.limitBytes = GiB;
    // Declared before the card because the card's action refers to it.
    int opened = 0;
    QuotaCard card(QuotaSummary(limited), [&] { ++opened; });
    // Without the fixed clock the level and the days left would depend on the day the test runs.
    card.setClock([] { return now; }, shanghai);
    card.resize(400, 160);
    card.show();
    // A missing label and a hidden one read the same. Visibility is asked relative to the card, so
    // it does not depend on the card itself being on screen.
    const auto text = [&](const char* name) {
        auto* found = card.findChild<QLabel*>(QString::fromLatin1(name));
        return found && found->isVisibleTo(&card) ? found->text().toStdString() : std::string("<hidden>");
    };
    EXPECT_EQ(card.objectName(), QStringLiteral("quotaCard"));
    EXPECT_EQ(text("quotaPlan"), "专业版");
    EXPECT_EQ(text("quotaExpiry"), "4/9/2026 到期 · 剩 30 天");
    EXPECT_EQ(text("quotaUsed"), "今日已用 900 MB / 1 GB");
    EXPECT_EQ(text("quotaRemaining"), "剩余 124 MB");
    EXPECT_EQ(card.level(), QuotaSummary::Level::warning);
    auto* remaining = card.findChild<QLabel*>(QStringLiteral("quotaRemaining"));
    EXPECT_EQ(remaining->palette().color(QPalette::WindowText), PelluxTheme::warning());
    auto* expiry = card.findChild<QLabel*>(QStringLiteral("quotaExpiry"));
    EXPECT_EQ(expiry->palette().color(QPalette::WindowText), SystemColors::secondary());
    QTest::mouseClick(&card, Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    // Expiring exactly now counts as expired, and an unmanaged account has no usage lines to show.
    UsageAccount unmetered = account("expired", now);
    unmetered.policy.managed = false;
    // The card must update its labels in place: the expiry pointer taken above is used again
    // below.
    card.setSummary(QuotaSummary(unmetered));
    EXPECT_EQ(text("quotaUsed"), "<hidden>");
    EXPECT_EQ(text("quotaRemaining"), "<hidden>");
    EXPECT_EQ(text("quotaExpiry"), "已到期");
    EXPECT_EQ(expiry->palette().color(QPalette::WindowText), SystemColors::red());
    EXPECT_TRUE(card.accessibleName().contains(QStringLiteral("流量由供应商统计")));
    EXPECT_TRUE(card.accessibleName().contains(QStringLiteral("已到期")));

    QuotaCard still(QuotaSummary(account()), {});
    still.show();
    QTest::mouseClick(&still, Qt::LeftButton);  // without an action the card ignores taps
    // An account without a limit hides the remaining label but keeps it in the card; the lookup
    // result is used without a null check.
    EXPECT_EQ(still.findChild<QLabel*>(QStringLiteral("quotaRemaining"))->isVisibleTo(&still), false);
}
