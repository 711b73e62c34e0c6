/*
 * Feeds hand-made tunnel reports to the traffic ledger and checks the sums per network kind, the
 * stored JSON and the merging of several stores over one set of preferences. A report carries
 * running totals, so the ledger books the difference from the previous report under the kind
 * currently set on the store. The fixture builds its store and ledger on first use, so the clock
 * or the stored text can be set beforehand; dropping both and asking again acts as a new launch.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Preferences.h"
#include "Tunnel/TrafficLedger.h"
#include "Tunnel/TrafficLedgerCoding.h"
#include "Tunnel/TrafficLedgerStore.h"

namespace tavorin {
namespace {

using Kind = TrafficKind;
using std::chrono::system_clock;
// Upper limit of the byte counters: sums are expected to stop here, not wrap.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Takes the calendar fields as people write them: tm_year counts from 1900 and tm_mon from 0, so
// December 2026 becomes 126 and 11. mktime reads them in the process's local zone, so the midnight
// tests do not depend on where they run.
system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies at that date.
    fields.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&fields));
}

// Both arguments are running totals of the tunnel, not amounts to add; what gets booked depends on
// the report before.
TunnelStatsReport stats(std::int64_t uplinkTotal, std::int64_t downlinkTotal) {
    TunnelStatsReport report;
    report.available = true;
    report.uplinkTotal = uplinkTotal;
    report.downlinkTotal = downlinkTotal;
    return report;
}

// A missing key reads as an empty string, which is how a test can tell that a removed value has
// been written again.
std::string stored(Preferences& defaults) {
    return defaults.text(preferencekeys::trafficLedger).value_or("");
}

class TrafficLedgerTest : public ::testing::Test {
   protected:
    // Each call gives a separate store, even over the same preferences, whereas ledgers
    // constructed straight from one preferences object share theirs. The clock lambda captures the
    // fixture, so changing `now` affects stores that already exist.
    std::shared_ptr<TrafficLedgerStore> makeStore(Preferences& over) {
        return std::make_shared<TrafficLedgerStore>(
            over, TrafficLedgerStore::Options{[this] { return now; }, false});
    }
    TrafficLedger& ledger() {
        if (!ledger_) {
            store_ = makeStore(defaults);
            ledger_ = std::make_unique<TrafficLedger>(store_);
        }
        return *ledger_;
    }
    // Calls ledger() first because store_ is null until then. The result is the store the ledger
    // works on, so setNetwork here decides where the ledger's next report is booked.
    TrafficLedgerStore& store() {
        ledger();
        return *store_;
    }
    // A kind with nothing booked is absent from the map; the default bucket spares callers that
    // check. Tests that care whether a kind is present compare the whole map instead.
    static TrafficBucket bucket(const TrafficTotals& totals, Kind kind) {
        return totals.contains(kind) ? totals.at(kind) : TrafficBucket{};
    }
    TrafficBucket today(Kind kind) { return bucket(ledger().today(), kind); }
    TrafficBucket allTime(Kind kind) { return bucket(ledger().allTime(), kind); }

    // Noon leaves room on both sides of midnight: moving the clock by an hour stays on the same
    // day.
    system_clock::time_point now = localTime(2026, 12, 19, 12, 0, 0);
    InMemoryPreferences defaults;
    // Declared after the clock and the preferences because members are destroyed in reverse order:
    // ledger and store go while what they use still exists.
    std::shared_ptr<TrafficLedgerStore> store_;
    std::unique_ptr<TrafficLedger> ledger_;
};

TEST_F(TrafficLedgerTest, RecordsGrowthOfTheTunnelTotals) {
    QSignalSpy todayChanged(&ledger(), &TrafficLedger::todayChanged);
    ledger().record(stats(100, 500));  // first report: all of it
    EXPECT_EQ(today(Kind::other), (TrafficBucket{100, 500}));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{100, 500}));
    EXPECT_EQ(todayChanged.count(), 1);

    // An equal report adds nothing but still saves.
    defaults.remove(preferencekeys::trafficLedger);
    // The key was removed just before, so any text found there afterwards comes from this call.
    ledger().record(stats(100, 500));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{100, 500}));
    EXPECT_FALSE(stored(defaults).empty());
    EXPECT_EQ(todayChanged.count(), 1);

    ledger().record(stats(150, 900));
    // Growth over the last report is 50 and 400, added to 100 and 500.
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{150, 900}));

    // Lower totals: the tunnel started over, its whole totals are new.
    ledger().record(stats(30, 40));
    // 30 and 40 count in full: 150 + 30 and 900 + 40.
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{180, 940}));

    // Only one direction grew: the other adds nothing, never a negative amount.
    ledger().record(stats(35, 40));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{185, 940}));

    // Forgets the base for the next difference, so the report after it counts whole: 185 + 10 and
    // 940 + 10.
    ledger().clearLastTotals();
    ledger().record(stats(10, 10));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{195, 950}));
    EXPECT_EQ(today(Kind::other), allTime(Kind::other));

    // A reset keeps the last totals: the next report adds only what grew since the one before.
    now += std::chrono::hours(1);
    QSignalSpy sinceChanged(&ledger(), &TrafficLedger::sinceChanged);
    ledger().reset();
    EXPECT_TRUE(ledger().today().empty());
    EXPECT_TRUE(ledger().allTime().empty());
    EXPECT_EQ(sinceChanged.count(), 1);
    // The base is still 10 and 10 from before the reset, which leaves 5 and 2. Had the reset
    // dropped it, the bucket would read 15 and 12.
    ledger().record(stats(15, 12));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{5, 2}));
}

TEST_F(TrafficLedgerTest, BooksUnderTheCurrentNetworkKind) {
    using Type = NetworkInterface::Type;
    // Every interface gets the same name and index, so only its type can decide the kind.
    const auto path = [](std::vector<Type> types) {
        NetworkPath result{true, {}};
        for (Type type : types) result.interfaces.push_back({"if", 1, type});
        return result;
    };
    EXPECT_EQ(trafficKind(path({Type::wifi})), Kind::wifi);
    EXPECT_EQ(trafficKind(path({Type::wired})), Kind::wifi);
    // The other and loopback entries are passed over; they give Kind::other only when nothing else
    // is listed.
    EXPECT_EQ(trafficKind(path({Type::other, Type::loopback, Type::cellular, Type::wifi})), Kind::cellular);
    EXPECT_EQ(trafficKind(path({Type::other, Type::loopback})), Kind::other);
    EXPECT_EQ(trafficKind(path({})), Kind::other);

    EXPECT_EQ(ledger().network(), Kind::other);
    ledger().record(stats(10, 20));
    // Changes the kind for later reports only. The last totals are common to all kinds, so Wi-Fi
    // gets 15 - 10 and 30 - 20, and cellular then gets 1 and 1.
    store().setNetwork(trafficKind(path({Type::wired})));
    ledger().record(stats(15, 30));
    store().setNetwork(Kind::cellular);
    ledger().record(stats(16, 31));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{10, 20}));
    EXPECT_EQ(allTime(Kind::wifi), (TrafficBucket{5, 10}));
    EXPECT_EQ(allTime(Kind::cellular), (TrafficBucket{1, 1}));
    EXPECT_EQ(TrafficLedger::label(Kind::wifi), "Wi-Fi");
    EXPECT_EQ(TrafficLedger::label(Kind::cellular), "蜂窝");
    EXPECT_EQ(TrafficLedger::label(Kind::other), "其他");
}

TEST_F(TrafficLedgerTest, TodayRollsWithTheFirstReportAfterLocalMidnight) {
    now = localTime(2026, 12, 19, 23, 59, 59);
    ledger().record(stats(100, 100));
    now = localTime(2026, 12, 20, 0, 0, 1);
    // Reading does not compare the stored day with the clock; only recording rolls it over.
    EXPECT_EQ(today(Kind::other), (TrafficBucket{100, 100}));  // until the next report
    ledger().record(stats(110, 100));
    EXPECT_EQ(today(Kind::other), (TrafficBucket{10, 0}));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{110, 100}));
    EXPECT_NE(stored(defaults).find(R"("day":"2026-12-20")"), std::string::npos);

    // A new launch on a later day starts with an empty today.
    ledger_.reset();
    // The store has to go along with the ledger: the next ledger() call then loads from the
    // preferences, where the saved day, the 20th, no longer matches the clock.
    store_.reset();
    now = localTime(2026, 12, 21, 8, 0, 0);
    EXPECT_TRUE(ledger().today().empty());
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{110, 100}));
}

// Compares the whole text, so key order and spacing are part of the format. Totals are one flat
// array of alternating names and buckets, with Wi-Fi ahead of other although other was booked
// first.
TEST_F(TrafficLedgerTest, StoredFormat) {
    ledger().record(stats(100, 500));
    store().setNetwork(Kind::wifi);
    ledger().record(stats(101, 502));
    const double since = ledger().since().secondsSinceReferenceDate;
    // The subtraction moves the zero point from the Unix epoch to the reference date.
    EXPECT_DOUBLE_EQ(since, std::chrono::duration<double>(now.time_since_epoch()).count() - 978'307'200);
    const std::string wifi = R"("wifi",{"uplink":1,"downlink":2})";
    const std::string other = R"("other",{"uplink":100,"downlink":500})";
    const std::string totals = "[" + wifi + "," + other + "]";
    EXPECT_EQ(stored(defaults), R"({"day":"2026-12-19","today":)" + totals + R"(,"allTime":)" + totals +
                                    R"(,"lastUplink":101,"lastDownlink":502,"since":)" +
                                    nlohmann::json(since).dump() + "}");
    // Saves at once and leaves both keys out instead of writing null; the search for "last" covers
    // the two of them.
    ledger().clearLastTotals();
    EXPECT_EQ(stored(defaults).find("last"), std::string::npos);
}

TEST_F(TrafficLedgerTest, ReadsStoredValues) {
    // Keys stand in the reverse of the written order, to show that the reader does not depend on
    // it.
    const std::string bucket = R"({"downlink":2,"uplink":1})";
    struct Case {
        std::string text;
        bool readable;
    };
    // A single bad field makes the whole text unreadable; nothing is salvaged from the rest. Byte
    // counts must be written as integers, so 1.0 is refused, while `since` may have a fraction.
    const std::vector<Case> cases = {
        // Pairs and keys in any order; a kind given twice: the later pair wins; unknown keys pass.
        {R"({"since":10.5,"allTime":["cellular",{"uplink":9,"downlink":9},"wifi",{"uplink":0,"downlink":0},)"
         R"("cellular",)" +
             bucket + R"(],"today":[],"day":"2026-12-19","extra":true,"lastUplink":null})",
         true},
        {R"({"day":"","today":[],"allTime":[],"since":0})", true},
        {R"({"day":"2026-12-19","today":[],"allTime":[]})", false},                  // no since
        {R"({"day":"2026-12-19","today":["wifi"],"allTime":[],"since":1})", false},  // odd length
        {R"({"day":"2026-12-19","today":["wired",)" + bucket + R"(],"allTime":[],"since":1})", false},
        {R"({"day":"2026-12-19","today":{},"allTime":[],"since":1})", false},  // an object
        {R"({"day":"2026-12-19","today":[],"allTime":["wifi",{"uplink":1.0,"downlink":2}],"since":1})",
         false},
        {R"({"day":"2026-12-19","today":[],"allTime":["wifi",{"uplink":1}],"since":1})", false},
        {R"({"day":"2026-12-19","today":[],"allTime":[],"since":"1"})", false},
        {R"({"day":"2026-12-19","today":[],"allTime":[],"since":1,"lastUplink":1.5})", false},
        {R"({"day":1,"today":[],"allTime":[],"since":1})", false},
        {R"([])", false},
        {"not json", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const std::optional<StoredTrafficLedger> decoded = decodeTrafficLedger(test.text);
        EXPECT_EQ(decoded.has_value(), test.readable);
        if (decoded) {
            // Compares decoded values, not texts, since accepted input may hold unknown keys or
            // another order that encoding does not reproduce.
            EXPECT_EQ(decodeTrafficLedger(encodeTrafficLedger(*decoded)), decoded);
        }
    }
    const StoredTrafficLedger first = *decodeTrafficLedger(cases[0].text);
    // Cellular comes twice, first 9 and 9, then 1 and 2; the second replaces the first and is not
    // added to it. A kind with zero counts stays in the map.
    EXPECT_EQ(first.allTime, (TrafficTotals{{Kind::wifi, {0, 0}}, {Kind::cellular, {1, 2}}}));
    EXPECT_EQ(first.since.secondsSinceReferenceDate, 10.5);
    EXPECT_FALSE(first.lastUplink.has_value());

    // An unreadable value leaves the ledger empty and stays stored until the next save.
    defaults.setText(preferencekeys::trafficLedger, cases[2].text);
    EXPECT_TRUE(ledger().allTime().empty());
    EXPECT_EQ(stored(defaults), cases[2].text);
    ledger().record(stats(1, 1));
    EXPECT_EQ(decodeTrafficLedger(stored(defaults))->allTime, (TrafficTotals{{Kind::other, {1, 1}}}));
}

TEST_F(TrafficLedgerTest, SumsStayWithinTheIntegerRange) {
    ledger().record(stats(int64Max, int64Max - 1));
    ledger().clearLastTotals();
    // After clearing, the report counts whole: the uplink would be twice the maximum and the
    // downlink the maximum plus 4, so both stop at the limit.
    ledger().record(stats(int64Max, 5));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{int64Max, int64Max}));

    // A stored last total far below zero: the growth to a large total is capped, not wrapped.
    ledger_.reset();
    store_.reset();
    // Has to be in place before ledger() is called again, because the new store loads it then.
    defaults.setText(
        preferencekeys::trafficLedger,
        R"({"day":"2026-12-19","today":[],"allTime":[],"since":1,"lastUplink":-9223372036854775808})");
    // The true uplink growth is 2^64 - 1, which a signed 64-bit integer cannot hold.
    ledger().record(stats(int64Max, 0));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{int64Max, 0}));
    TrafficBucket low{std::numeric_limits<std::int64_t>::min() + 1, 0};
    // The lower end is capped too: min + 1 - 5 would fall below the minimum.
    low.add(-5, 0);
    EXPECT_EQ(low.uplink, std::numeric_limits<std::int64_t>::min());
}

TEST_F(TrafficLedgerTest, LedgersOfOneProcessShareOneStore) {
    // Both ledgers find the same store through the preferences object, so a report recorded by one
    // signals the other. A different object, as with `elsewhere` below, gets its own store.
    TrafficLedger window(defaults);
    TrafficLedger menuBar(defaults);
    QSignalSpy menuBarToday(&menuBar, &TrafficLedger::todayChanged);
    window.record(stats(100, 100));
    EXPECT_EQ(menuBarToday.count(), 1);
    // The menu bar's controller sees the tunnel go down: its save keeps the window's totals.
    menuBar.clearLastTotals();
    EXPECT_EQ(decodeTrafficLedger(stored(defaults))->allTime, (TrafficTotals{{Kind::other, {100, 100}}}));
    InMemoryPreferences elsewhere;
    TrafficLedger other(elsewhere);
    EXPECT_TRUE(other.allTime().empty());
}

// Two stores over one preferences store stand for two processes.
TEST_F(TrafficLedgerTest, ASaveMergesWhatAnotherProcessSavedMeanwhile) {
    const auto shortcut = makeStore(defaults);  // loaded before the window's totals exist
    ledger().record(stats(100, 200));
    shortcut->clearLastTotals();  // recorded nothing: must not wipe the window's totals
    EXPECT_EQ(decodeTrafficLedger(stored(defaults))->allTime, (TrafficTotals{{Kind::other, {100, 200}}}));
    // The save also brings the other side's totals into this store's own memory.
    EXPECT_EQ(shortcut->allTime(), (TrafficTotals{{Kind::other, {100, 200}}}));

    // Both book growth: neither side's is lost.
    shortcut->record(5, 5);
    // The shortcut had no last totals, so its 5 and 5 counted whole, giving 105 and 205. This
    // store's base is still 100 and 200, so it adds 10 and 10.
    ledger().record(stats(110, 210));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{115, 215}));
    EXPECT_EQ(today(Kind::other), (TrafficBucket{115, 215}));
    EXPECT_EQ(decodeTrafficLedger(stored(defaults))->allTime, ledger().allTime());

    // A reset wins over totals the other side stored before it.
    shortcut->reset();
    // The window's own last totals outlive the other side's reset: 120 - 110 and 220 - 210 are
    // booked on top of nothing.
    ledger().record(stats(120, 220));
    EXPECT_EQ(allTime(Kind::other), (TrafficBucket{10, 10}));
    EXPECT_EQ(decodeTrafficLedger(stored(defaults))->since, shortcut->since());
}

TEST_F(TrafficLedgerTest, MergesAcrossRealProcesses) {
    QTemporaryDir directory;
    const std::string file = directory.filePath("preferences.ini").toStdString();
    QSettingsPreferences mine(file);
    const auto store = makeStore(mine);
    store->record(7, 7);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the file through its own object, as a separate program would, and does
        // not use the copy of the parent's that fork left it.
        QSettingsPreferences theirs(file);
        TrafficLedgerStore other(theirs, TrafficLedgerStore::Options{[this] { return now; }, false});
        other.record(100, 100);
        // _exit skips destructors, so the child neither removes the temporary directory nor runs
        // on into the test framework. Its exit code carries the check, since a failed expectation
        // in the child would not reach the parent.
        _exit(other.allTime().at(Kind::other) == TrafficBucket{100, 100} ? 0 : 1);  // 7 loaded, 93 grown
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // In this process the last totals are still 7 and 7, so 1 and 2 are added to the child's 100
    // and 100.
    store->record(8, 9);
    EXPECT_EQ(store->allTime(), (TrafficTotals{{Kind::other, {101, 102}}}));
    // A fresh object shows what is in the file, not what the parent holds in memory.
    QSettingsPreferences reader(file);
    EXPECT_EQ(decodeTrafficLedger(stored(reader))->allTime, store->allTime());
}

}  // namespace
}  // namespace tavorin
