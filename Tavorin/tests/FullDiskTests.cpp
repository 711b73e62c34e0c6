// Saves on a disk without room: the profile (through the routing page) and the preferences
// (through the on-demand page) say why, keep what was stored, and save once there is room.
#include "Platform/Preferences.h"
#include "Screens/Configuration/OnDemandLogic.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"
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

}  // namespace
}  // namespace tavorin::testing
