// Saves on a disk without room: the profile (through the routing page) and the preferences
// (through the on-demand page, the tunnel options page and the traffic totals of the records
// tab) say why, keep what was stored, and save once there is room.
#include <QCheckBox>
#include <QLabel>

#include "Platform/Preferences.h"
#include "Screens/Configuration/OnDemandLogic.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"
#include "Screens/Configuration/TunnelOptionsLogic.h"
#include "Screens/Configuration/TunnelOptionsView.h"
#include "Screens/Records/ActivityLogic.h"
#include "Screens/Records/ActivityView.h"
#include "Tunnel/TrafficLedger.h"
#include "VPNControllerFixture.h"
#include "clientcore/support/AtomicFile.h"
#include "support/FullDisk.h"
#include "support/TestNamespace.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

const std::string outOfSpaceMessage = "磁盘空间不足，无法保存。请释放空间后重试。";

class FullDiskTest : public VPNControllerTest {};

TEST_F(FullDiskTest, AProfileThatFindsNoRoomIsNotSavedAndTheRoutingPageSaysWhy) {
    PELLUX_IN_TEST_NAMESPACE();
    test::FullDisk disk(root / "full");
    const fs::path profile = disk.path() / "profiles.json";
    ProfileStore(profile).save(ProfileSnapshot::empty());
    AppModel model(profile);
    RoutingSettingsLogic page(model, false);
    page.setRulesText("DOMAIN,a.example,DIRECT");
    disk.fill();
    test::waitFor(page.save());
    EXPECT_EQ(page.message(), outOfSpaceMessage);
    EXPECT_TRUE(ProfileStore(profile).load().settings.rules.empty());
    EXPECT_TRUE(model.snapshot().settings.rules.empty());

    disk.release();
    test::waitFor(page.save());
    EXPECT_EQ(page.message(), "配置已保存，下次连接生效。");
    EXPECT_EQ(ProfileStore(profile).load().settings.rules.size(), 1u);
}

TEST_F(FullDiskTest, PreferencesThatFindNoRoomSayWhyAndAreWrittenOnceThereIsRoom) {
    PELLUX_IN_TEST_NAMESPACE();
    test::FullDisk disk(root / "full");
    const std::string file = (disk.path() / "tavorin.conf").string();
    QSettingsPreferences stored(file);
    stored.setInteger(preferencekeys::privacyVersion, 1);
    ASSERT_FALSE(stored.sync());
    disk.fill();
    OnDemandLogic page(makeController(), stored);
    page.setEnabled(true);
    run(page.save());
    settle();
    EXPECT_EQ(page.message(), outOfSpaceMessage);
    EXPECT_TRUE(clientcore::files::isOutOfSpace(stored.sync()));
    EXPECT_EQ(readFile(file).find(preferencekeys::onDemand), std::string::npos);
    EXPECT_TRUE(identifier().empty() || !system->stored(identifier())->isOnDemandEnabled);  // not applied

    disk.release();
    run(page.save());
    settle();
    EXPECT_EQ(page.message(), "已开启，系统会按规则自动连接。");
    EXPECT_NE(readFile(file).find(preferencekeys::onDemand), std::string::npos);
}

// The switch shows what is stored, so the page, `tavorin connect` and the next start agree;
// the change is stored once there is room.
TEST_F(FullDiskTest, ATunnelOptionThatFindsNoRoomTurnsBackAndThePageSaysWhy) {
    PELLUX_IN_TEST_NAMESPACE();
    test::FullDisk disk(root / "full");
    const std::string file = (disk.path() / "tavorin.conf").string();
    QSettingsPreferences stored(file);
    stored.setInteger(preferencekeys::privacyVersion, 1);
    ASSERT_FALSE(stored.sync());
    disk.fill();
    TunnelOptionsView page(TunnelOptions::load(stored), nullptr, stored);
    page.show();
    auto* killSwitch = page.findChild<QCheckBox*>("killSwitch");
    auto* flushDNS = page.findChild<QCheckBox*>("flushDNS");
    auto* error = page.findChild<QLabel*>("tunnelOptionsError");
    ASSERT_TRUE(killSwitch && flushDNS && error);
    EXPECT_FALSE(error->isVisible());

    for (QCheckBox* option : {killSwitch, flushDNS}) {
        option->click();
        EXPECT_FALSE(option->isChecked()) << option->objectName().toStdString();
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text().toStdString(), outOfSpaceMessage);
        EXPECT_EQ(TunnelOptions::load(stored), TunnelOptions{});
        EXPECT_EQ(readFile(file).find("pelluxKillSwitch"), std::string::npos);
    }

    disk.release();
    killSwitch->click();
    EXPECT_TRUE(killSwitch->isChecked());
    EXPECT_FALSE(error->isVisible());
    EXPECT_NE(readFile(file).find("pelluxKillSwitch=true"), std::string::npos);
    EXPECT_NE(readFile(file).find("pelluxFlushDNSOnNetworkChange=false"), std::string::npos);
}

// Counted traffic and a reset stay in memory and are written by the next save with room; the
// records tab says meanwhile that they are not stored.
TEST_F(FullDiskTest, TrafficTotalsThatFindNoRoomAreShownAsNotStoredAndWrittenOnceThereIsRoom) {
    PELLUX_IN_TEST_NAMESPACE();
    test::FullDisk disk(root / "full");
    const std::string file = (disk.path() / "tavorin.conf").string();
    auto stored = std::make_shared<QSettingsPreferences>(file);
    stored->setInteger(preferencekeys::privacyVersion, 1);
    ASSERT_FALSE(stored->sync());
    Preferences::setStandard(stored);
    makeController();
    auto model = makeModel();
    ActivityView view(*model, *controller, controller->ledger());
    view.show();
    view.logic().setSection(ActivityLogic::Pane::traffic);
    auto* error = view.findChild<QLabel*>("trafficSaveError");
    ASSERT_NE(error, nullptr);
    TrafficLedger& ledger = controller->ledger();
    disk.fill();

    ledger.reset();
    EXPECT_EQ(ledger.saveError(), outOfSpaceMessage);
    EXPECT_TRUE(error->isVisibleTo(&view));
    EXPECT_EQ(error->text().toStdString(), outOfSpaceMessage);
    EXPECT_EQ(readFile(file).find("pelluxTrafficLedger"), std::string::npos);

    disk.release();
    ledger.clearLastTotals();
    EXPECT_EQ(ledger.saveError(), std::nullopt);
    EXPECT_FALSE(error->isVisibleTo(&view));
    EXPECT_NE(readFile(file).find("pelluxTrafficLedger"), std::string::npos);
    controller.reset();
}

}  // namespace
}  // namespace tavorin::testing
