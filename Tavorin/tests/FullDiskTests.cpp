// Saves on a disk without room: the profile (through the routing page), the nodes and their
// credentials (an import, an edit with a password, a deletion) and the preferences (through
// the on-demand page, the tunnel options page and the traffic totals of the records tab) say
// why, keep what was stored, and save once there is room.
#include <QCheckBox>
#include <QLabel>

#include "Platform/ErrorText.h"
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

// The pages and the model must show this exact text, whichever store ran out of room.
const std::string outOfSpaceMessage = "磁盘空间不足，无法保存。请释放空间后重试。";

class FullDiskTest : public VPNControllerTest {};

TEST_F(FullDiskTest, AProfileThatFindsNoRoomIsNotSavedAndTheRoutingPageSaysWhy) {
    PELLUX_IN_TEST_NAMESPACE();
    test::FullDisk disk(root / "full");
    const fs::path profile = disk.path() / "profiles.json";
    // Written while there is still room, so the failed save has a stored profile that it must
    // leave as it was.
    ProfileStore(profile).save(ProfileSnapshot::empty());
    AppModel model(profile);
    RoutingSettingsLogic page(model, false);
    page.setRulesText("DOMAIN,a.example,DIRECT");
    disk.fill();
    // The save doesn't throw to its caller; the page turns the failure into its message.
    test::waitFor(page.save());
    EXPECT_EQ(page.message(), outOfSpaceMessage);
    // A new store reads the file itself, and the next line checks the model's memory. Both must
    // lack the rule, or the model would run ahead of the disk.
    EXPECT_TRUE(ProfileStore(profile).load().settings.rules.empty());
    EXPECT_TRUE(model.snapshot().settings.rules.empty());

    disk.release();
    // The page still holds the typed rule after the failure, so saving again is enough.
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
    // sync() returns the error, if there was one, so false means the file was written. It has to
    // exist before the disk fills.
    ASSERT_FALSE(stored.sync());
    disk.fill();
    OnDemandLogic page(makeController(), stored);
    page.setEnabled(true);
    run(page.save());
    settle();
    EXPECT_EQ(page.message(), outOfSpaceMessage);
    // The change is still waiting to be written, so another sync runs into the same lack of room.
    EXPECT_TRUE(clientcore::files::isOutOfSpace(stored.sync()));
    // Reads the file rather than the preferences object, which may already hold the new value in
    // memory.
    EXPECT_EQ(readFile(file).find(preferencekeys::onDemand), std::string::npos);
    // The setting has to be stored before the system is told of it: until then there is either no
    // configuration or one without on-demand.
    EXPECT_TRUE(identifier().empty() || !system->stored(identifier())->isOnDemandEnabled);  // not applied

    disk.release();
    run(page.save());
    settle();
    EXPECT_EQ(page.message(), "已开启，系统会按规则自动连接。");
    EXPECT_NE(readFile(file).find(preferencekeys::onDemand), std::string::npos);
}

// Whichever write finds no room first, the profile's or the credentials', says so.
TEST_F(FullDiskTest, NodeChangesThatFindNoRoomSayWhyAndChangeNothing) {
    PELLUX_IN_TEST_NAMESPACE();
    test::FullDisk disk(root / "full");
    // Puts the credentials on the small disk beside the profile. This comes before openShared()
    // and the model, which use that folder.
    SharedStorage::directoryOverride = disk.path();
    const fs::path profile = disk.path() / "profiles.json";
    NodeProfile node = makeNode(ProxyKind::shadowsocks);
    ProfileSnapshot before = ProfileSnapshot::empty();
    before.nodes.push_back(node);
    ProfileStore(profile).save(before);
    Credentials::openShared()->saveSecret("old", node.id, SharedStorage::SecretKind::secret);
    AppModel model(profile);
    // The vault is compared by its bytes, so a partial rewrite would show as well as a changed
    // secret.
    const std::string vaultBytes =
        readFile(disk.path() / SharedStorage::detail::vaultFileName(SharedStorage::credentialsService));
    NodeProfile edited = node;
    edited.port = 8443;

    // Runs a task to its end and gives the text of what it threw, or "saved" if it threw nothing,
    // so failure and success can be compared the same way.
    const auto errorOf = [](auto task) {
        try {
            test::waitFor(std::move(task));
        } catch (const std::exception& error) {
            return errorText(error);
        }
        return std::string("saved");
    };
    disk.fill();
    EXPECT_EQ(errorOf(model.importText(ssLink)), outOfSpaceMessage);
    // The new port goes to the profile and the new password to the vault. If one write fails, the
    // other must not stay behind.
    EXPECT_EQ(errorOf(model.saveNode(edited, std::string("new"), node.id, std::nullopt)), outOfSpaceMessage);
    // A failed deletion doesn't throw; its text is left in the model's error().
    test::waitFor(model.deleteNodes({0}));
    EXPECT_EQ(model.error(), outOfSpaceMessage);
    EXPECT_EQ(ProfileStore(profile).load(), before);
    EXPECT_EQ(model.snapshot(), before);
    EXPECT_EQ(readFile(disk.path() / SharedStorage::detail::vaultFileName(SharedStorage::credentialsService)),
              vaultBytes);

    disk.release();
    EXPECT_EQ(errorOf(model.saveNode(edited, std::string("new"), node.id, std::nullopt)), "saved");
    EXPECT_EQ(model.credentials().secret(node.id), "new");
    EXPECT_EQ(errorOf(model.importText(ssLink)), "saved");
    test::waitFor(model.deleteNodes({0}));
    // One node was stored, the import added a second and the deletion removed the first of them,
    // which leaves one.
    EXPECT_EQ(ProfileStore(profile).load().nodes.size(), 1u);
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

    // The save fails while the click is being handled, so by the time click() returns the box must
    // already be back at its stored state. Both options start switched off.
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
    // Saving one option writes the other too. Its value is false, so the click that failed on
    // flushDNS left nothing behind to be stored later.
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
    // Installed before the controller is made, so that the controller's ledger is kept in the file
    // on the small disk.
    Preferences::setStandard(stored);
    makeController();
    auto model = makeModel();
    ActivityView view(*model, *controller, controller->ledger());
    view.show();
    // isVisibleTo() is false when a parent between the label and the view is hidden, so the
    // traffic section has to be the open one.
    view.logic().setSection(ActivityLogic::Pane::traffic);
    auto* error = view.findChild<QLabel*>("trafficSaveError");
    ASSERT_NE(error, nullptr);
    TrafficLedger& ledger = controller->ledger();
    disk.fill();

    // The reset tries to save at once; the failure is kept in saveError() and the view shows it
    // without being asked to refresh.
    ledger.reset();
    EXPECT_EQ(ledger.saveError(), outOfSpaceMessage);
    EXPECT_TRUE(error->isVisibleTo(&view));
    EXPECT_EQ(error->text().toStdString(), outOfSpaceMessage);
    EXPECT_EQ(readFile(file).find("pelluxTrafficLedger"), std::string::npos);

    disk.release();
    // This change leads to another save, which has room now, clears the error and writes the
    // ledger to the file for the first time.
    ledger.clearLastTotals();
    EXPECT_EQ(ledger.saveError(), std::nullopt);
    EXPECT_FALSE(error->isVisibleTo(&view));
    EXPECT_NE(readFile(file).find("pelluxTrafficLedger"), std::string::npos);
    controller.reset();
}

}  // namespace
}  // namespace tavorin::testing
