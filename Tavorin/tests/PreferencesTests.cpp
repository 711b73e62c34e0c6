// Preferences (in memory and QSettings), launch arguments and the application's messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "Platform/AppMessages.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "clientcore/support/Uuid.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
namespace keys = preferencekeys;

// Gives a test a random file name of its own, so that runs side by side do not meet. The file
// itself is not created here.
class ScratchFile : public ::testing::Test {
   protected:
    // The error_code overload does not throw, so a test that never wrote its file ends quietly
    // too.
    void TearDown() override {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    fs::path path =
        fs::temp_directory_path() / ("pellux-prefs-" + clientcore::Uuid::random().text() + ".ini");
};

using PreferencesBoth = ScratchFile;

// The same checks run on both stores, so code tested with the one in memory can count on the same
// answers from the one on disk. The alias gives this test a suite name of its own.
TEST_F(PreferencesBoth, storeReadAndRemoveTypedValues) {
    // Holds factories rather than stores, so a store is made inside its own turn of the loop,
    // where the trace names it.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<Preferences>()>>> stores = {
        {"in memory", [] { return std::make_unique<InMemoryPreferences>(); }},
        {"QSettings", [&] { return std::make_unique<QSettingsPreferences>(path.string()); }},
    };
    for (const auto& [name, make] : stores) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Preferences> preferences = make();
        EXPECT_FALSE(preferences->contains(keys::authSkipped));
        EXPECT_EQ(preferences->boolean(keys::authSkipped), std::nullopt);

        preferences->setBoolean(keys::authSkipped, true);
        preferences->setInteger(keys::subscriptionAutoUpdateHours, 168);
        preferences->setText(keys::accountSubscriptionID, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        EXPECT_EQ(preferences->boolean(keys::authSkipped), true);
        EXPECT_EQ(preferences->integer(keys::subscriptionAutoUpdateHours), 168);
        EXPECT_EQ(preferences->text(keys::accountSubscriptionID), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        // Keys are exact: a different case names a different value.
        EXPECT_FALSE(preferences->contains("pelluxauthskipped"));
        // A value of another type is no value of the asked type.
        EXPECT_EQ(preferences->integer(keys::authSkipped), std::nullopt);

        preferences->remove(keys::authSkipped);
        preferences->remove(keys::killSwitch);  // nothing there: harmless
        EXPECT_FALSE(preferences->contains(keys::authSkipped));
        EXPECT_TRUE(preferences->contains(keys::subscriptionAutoUpdateHours));
    }
}

// False and a negative number must come back as stored: false is a value and not an absence, and
// -6 is not clamped.
TEST_F(ScratchFile, settingsFileKeepsValuesAcrossInstances) {
    {
        QSettingsPreferences first(path.string());
        first.setBoolean(keys::managedServices, true);
        first.setBoolean(keys::subscriptions, false);
        first.setInteger(keys::subscriptionAutoUpdateHours, -6);
        first.setText(keys::trafficLedger, R"({"a":1})");
        first.sync();
    }
    // Opened after the first instance was synced and destroyed, so these values can come from the
    // file alone.
    const QSettingsPreferences second(path.string());
    EXPECT_EQ(second.boolean(keys::managedServices), true);
    EXPECT_EQ(second.boolean(keys::subscriptions), false);
    EXPECT_EQ(second.integer(keys::subscriptionAutoUpdateHours), -6);
    EXPECT_EQ(second.text(keys::trafficLedger), R"({"a":1})");
}

TEST_F(ScratchFile, unreadableValuesReadAsAbsent) {
    // Written by hand, as the typed setters could not produce these texts. The last number has
    // twenty digits and exceeds the largest 64-bit integer, 9223372036854775807.
    std::ofstream(path) << "[General]\npelluxSubscriptionAutoUpdateHours=24x\npelluxAuthSkipped=maybe\n"
                           "pelluxKillSwitch=\npelluxOnDemand=99999999999999999999\n";
    const QSettingsPreferences preferences(path.string());
    // The key is there although its value cannot be read: contains() asks for presence, the typed
    // getters for a usable value.
    EXPECT_TRUE(preferences.contains(keys::subscriptionAutoUpdateHours));
    EXPECT_EQ(preferences.integer(keys::subscriptionAutoUpdateHours), std::nullopt);
    EXPECT_EQ(preferences.boolean(keys::authSkipped), std::nullopt);
    EXPECT_EQ(preferences.boolean(keys::killSwitch), std::nullopt);
    EXPECT_EQ(preferences.integer(keys::onDemand), std::nullopt);
}

// The keys the shortcut processes share with the window: another process's write is seen at
// the next read, and a write reaches the file at once.
TEST_F(ScratchFile, sharedKeysAreWrittenThroughAndReadFresh) {
    // The test runs itself again as the other process; this variable carries the file's path and
    // tells the child which half to run.
    if (const char* child = std::getenv("PELLUX_PREFERENCES_CHILD")) {
        QSettingsPreferences other(child);
        other.setBoolean(keys::killSwitch, true);
        other.setInteger(keys::privacyVersion, 1);
        other.setText(keys::onDemand, "changed");
        std::_Exit(0);  // no destructor gets to write for it
    }
    // Opened and read before the child writes, so the later reads through this same instance would
    // show any value it had held on to.
    QSettingsPreferences mine(path.string());
    mine.setText(keys::onDemand, "before");
    EXPECT_FALSE(mine.boolean(keys::killSwitch).has_value());
    // The filter has to match this test's suite and name; after a rename the child would not reach
    // the branch above, and the values expected below would be missing.
    const std::string command =
        "PELLUX_PREFERENCES_CHILD='" + path.string() + "' '" +
        QCoreApplication::applicationFilePath().toStdString() +
        "' --gtest_filter=ScratchFile.sharedKeysAreWrittenThroughAndReadFresh >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(mine.boolean(keys::killSwitch), true);
    EXPECT_EQ(mine.integer(keys::privacyVersion), 1);
    EXPECT_EQ(mine.text(keys::onDemand), "changed");
    EXPECT_TRUE(keys::sharedAcrossProcesses(keys::flushDNSOnNetworkChange));
    EXPECT_FALSE(keys::sharedAcrossProcesses(keys::trafficLedger));
}

TEST(StandardPreferences, canBeReplacedForTests) {
    auto memory = std::make_shared<InMemoryPreferences>();
    // The test keeps its own reference, so it can look into the store that standard() writes to.
    Preferences::setStandard(memory);
    Preferences::standard().setBoolean(keys::flushDNSOnNetworkChange, true);
    EXPECT_EQ(memory->boolean(keys::flushDNSOnNetworkChange), true);
    // Null takes the replacement away again, so that later tests do not inherit it. As memory is
    // still alive, its address cannot have been reused and the comparison below means something.
    Preferences::setStandard(nullptr);
    EXPECT_NE(&Preferences::standard(), memory.get());
}

TEST(LaunchArgumentsTest, flagsMatchWholeElements) {
    // One element merely begins with a flag and another merely ends with one; neither counts.
    const LaunchArguments arguments({"tavorin", "--ui-testing=1", "--show-auth", "x--reset-test-data"});
    EXPECT_FALSE(arguments.uiTesting());
    EXPECT_TRUE(arguments.contains(LaunchArguments::showAuthFlag));
    EXPECT_FALSE(arguments.contains("--reset-test-data"));
}

// Both flags are needed, and the last case shows that their order does not matter.
TEST(LaunchArgumentsTest, testDataResetNeedsUiTesting) {
    EXPECT_FALSE(LaunchArguments({"tavorin", "--reset-test-data"}).resetsTestData());
    EXPECT_FALSE(LaunchArguments({"tavorin", "--ui-testing"}).resetsTestData());
    EXPECT_TRUE(LaunchArguments({"tavorin", "--reset-test-data", "--ui-testing"}).resetsTestData());
}

TEST(LaunchArgumentsTest, theTestTunnelServiceSocketNeedsUiTesting) {
    EXPECT_EQ(LaunchArguments({"tavorin", "--tunnel-service-socket", "/tmp/s"}).tunnelServiceSocket(),
              std::nullopt);
    // The flag is the last element, so there is no path after it to take.
    EXPECT_EQ(LaunchArguments({"tavorin", "--ui-testing", "--tunnel-service-socket"}).tunnelServiceSocket(),
              std::nullopt);
    EXPECT_EQ(LaunchArguments({"tavorin", "connect", "--ui-testing", "--tunnel-service-socket", "/tmp/s"})
                  .tunnelServiceSocket(),
              "/tmp/s");
}

TEST(LaunchArgumentsTest, currentIsTheProcessUnlessOverridden) {
    ASSERT_FALSE(LaunchArguments::current().all().empty());
    // The first argument is the program's path, so the expected ending is the name of this test's
    // executable and must change with it.
    EXPECT_TRUE(LaunchArguments::current().all().front().ends_with("appPreferencesTests"));
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--ui-testing"}));
    EXPECT_TRUE(LaunchArguments::current().uiTesting());
    // The override holds for the whole process and would reach later tests if it were not dropped
    // here.
    LaunchArguments::setOverride(std::nullopt);
    EXPECT_FALSE(LaunchArguments::current().uiTesting());
}

TEST(AppMessages, untranslatedKeysShowAsTheyAreAndArgumentsStayLiteral) {
    EXPECT_EQ(localized("暂无连接事件"), "暂无连接事件");
    // Arguments are put in once and not scanned again: "3" takes the place of %lld, and the "%@
    // %lld" put in for %@ stays as it is.
    EXPECT_EQ(localized("已导入 %lld 个节点：%@", {"3", "%@ %lld"}), "已导入 3 个节点：%@ %lld");
}

}  // namespace
}  // namespace tavorin
