// The auto-connect page (its save with the privacy gate, against the window's controller on
// the in-process tunnel system) and the tunnel options page (both keys on every change):
// logic driven directly, widgets offscreen by their identifiers.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest/QTest>

#include "Kit/GlassForm.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PrimaryGlowButton.h"
#include "Screens/Configuration/OnDemandLogic.h"
#include "Screens/Configuration/OnDemandView.h"
#include "Screens/Configuration/TunnelOptionsLogic.h"
#include "Screens/Configuration/TunnelOptionsView.h"
#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

using Action = OnDemandSettings::Action;

// page() creates the controller and the logic on first call, so a test must store its starting
// preferences before that.
class OnDemandPageTest : public VPNControllerTest {
   protected:
    OnDemandLogic& page() {
        if (!logic) logic = std::make_unique<OnDemandLogic>(makeController(), *preferences);
        return *logic;
    }
    void save() {
        run(page().save());
        settle();
    }
    void TearDown() override {
        // The logic was built on the base fixture's controller and preferences, so it has to go
        // before the base takes them down.
        logic.reset();
        VPNControllerTest::TearDown();
    }
    std::unique_ptr<OnDemandLogic> logic;
};

TEST_F(OnDemandPageTest, switchingOnBeforeThePrivacyNoticeStoresAndAppliesNothing) {
    // No privacy version has been stored in this test, so the save stops at the gate: neither the
    // preferences nor the tunnel system may be touched.
    page().setEnabled(true);
    save();
    EXPECT_EQ(page().message(), "请先在连接页手动连接一次并阅读隐私说明，再开启自动连接。");
    EXPECT_EQ(page().messageTone(), FormMessageTone::error);
    EXPECT_FALSE(page().saving());
    EXPECT_FALSE(preferences->contains(preferencekeys::onDemand));
    EXPECT_TRUE(system->storedIdentifiers().empty());
}

TEST_F(OnDemandPageTest, switchingOffNeedsNoPrivacyAndIsApplied) {
    OnDemandSettings stored;
    stored.enabled = true;
    // Written before the first page() call, so the page starts out switched on and
    // setEnabled(false) is a real change.
    stored.save(*preferences);
    page().setEnabled(false);
    save();
    EXPECT_EQ(page().message(), "已关闭自动连接。");
    EXPECT_EQ(page().messageTone(), FormMessageTone::result);
    EXPECT_FALSE(OnDemandSettings::load(*preferences).enabled);
    // Even switching off writes a tunnel configuration. The assertion guards the next line, which
    // dereferences the one looked up by this identifier.
    ASSERT_FALSE(identifier().empty());
    EXPECT_FALSE(system->stored(identifier())->isOnDemandEnabled);
    const std::vector<std::string> lines = newEvents();
    // The event line has no closing full stop, unlike the page's message, so the two texts are
    // compared separately.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "已关闭自动连接"), lines.end());
}

TEST_F(OnDemandPageTest, switchingOnStoresCleanedNamesAndWritesTheRules) {
    // Stands for an accepted privacy notice; without it the save would end as in the first test.
    preferences->setInteger(preferencekeys::privacyVersion, 1);
    page().setEnabled(true);
    page().setWifi(Action::ignore);
    page().setCellular(Action::disconnect);
    // Covers the line breaks a paste can bring: LF, CRLF and the Unicode line separator U+2028
    // each end a name. Surrounding spaces and tabs are trimmed and the blank line is dropped,
    // which leaves four names.
    const std::string typed = "  Home \n\n\tOffice\r\nCafé\u2028 Lab";
    page().setSSIDText(typed);
    save();
    EXPECT_EQ(page().message(), "已开启，系统会按规则自动连接。");
    // Read back from the preferences, not from the page, because the two differ: the stored names
    // are cleaned while the editor text is not.
    const OnDemandSettings stored = OnDemandSettings::load(*preferences);
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.wifi, Action::ignore);
    EXPECT_EQ(stored.cellular, Action::disconnect);
    EXPECT_EQ(stored.trustedSSIDs, (std::vector<std::string>{"Home", "Office", "Café", "Lab"}));
    EXPECT_EQ(page().ssidText(), typed);  // the editor keeps what was typed
    const TunnelConfigurationFields fields = *system->stored(identifier());
    EXPECT_TRUE(fields.isOnDemandEnabled);
    // The rules in the system must be those that the stored settings produce, so the cleaned names
    // are what takes effect.
    EXPECT_EQ(fields.onDemandRules, stored.rules());
    EXPECT_FALSE(controller->onDemandPaused());
}

TEST_F(OnDemandPageTest, aFailedApplyShowsItsTextAndKeepsTheStoredSettings) {
    preferences->setInteger(preferencekeys::privacyVersion, 1);
    // Makes the tunnel system refuse the configuration. The settings are stored before they are
    // applied, so they stay switched on although applying fails.
    system->saveFailure = TunnelSystemError(TunnelSystemError::Case::serviceFailed);
    page().setEnabled(true);
    save();
    EXPECT_EQ(page().message(), TunnelSystemError(TunnelSystemError::Case::serviceFailed).message());
    EXPECT_EQ(page().messageTone(), FormMessageTone::error);
    EXPECT_TRUE(OnDemandSettings::load(*preferences).enabled);
    EXPECT_FALSE(page().saving());
}

TEST_F(OnDemandPageTest, theEditorStartsWithTheStoredNamesAndSavingShowsWhileItWaits) {
    OnDemandSettings stored;
    stored.trustedSSIDs = {"Home", "Office"};
    stored.save(*preferences);
    // Besides loading the names, this first page() call creates the controller that the view below
    // is given.
    EXPECT_EQ(page().ssidText(), "Home\nOffice");
    EXPECT_EQ(page().message(), std::nullopt);

    // Holds the system's operation back for a second, so the waiting state can be observed between
    // the click and advance().
    system->operationDelay = 1s;
    OnDemandView view(*controller, nullptr, *preferences);
    auto* enabled = view.findChild<QCheckBox*>("onDemandEnabled");
    auto* wifi = view.findChild<QComboBox*>("onDemandWifi");
    auto* names = view.findChild<QPlainTextEdit*>("trustedSSIDs");
    auto* saveButton = view.findChild<QPushButton*>("saveOnDemand");
    auto* message = view.findChild<QLabel*>("onDemandMessage");
    ASSERT_TRUE(enabled && wifi && names && saveButton && message);
    EXPECT_EQ(names->toPlainText(), "Home\nOffice");
    // The Wi-Fi choice and the names can be edited only while auto-connect is on, and the stored
    // settings leave it off.
    EXPECT_FALSE(wifi->isEnabled());
    EXPECT_FALSE(names->isEnabled());
    EXPECT_EQ(wifi->count(), 3);
    EXPECT_EQ(wifi->itemText(2), "保持不变");
    // The view is not shown in this test, so isVisible() would be false for every widget;
    // isHidden() and, further down, isVisibleTo() tell the widget's own state.
    EXPECT_TRUE(message->isHidden());

    enabled->click();
    EXPECT_TRUE(wifi->isEnabled());
    EXPECT_TRUE(view.logic().settings().enabled);
    enabled->click();  // off again: no privacy acceptance needed
    QTest::mouseClick(saveButton, Qt::LeftButton);
    // Lets the save begin without passing the delay, so the page is still saving afterwards.
    settle();
    EXPECT_TRUE(view.logic().saving());
    EXPECT_FALSE(saveButton->isEnabled());
    // A turning arc in place of the label while the save waits.
    auto* spinner = saveButton->findChild<QWidget*>("busySpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisibleTo(&view));
    EXPECT_TRUE(static_cast<PrimaryGlowButton*>(saveButton)->busy());
    // Goes well past the one-second delay, after which the button must be usable again.
    advance(5s);
    EXPECT_FALSE(view.logic().saving());
    EXPECT_TRUE(saveButton->isEnabled());
    EXPECT_FALSE(spinner->isVisibleTo(&view));
    EXPECT_EQ(message->text(), "已关闭自动连接。");
    // Plain text keeps a message from being read as markup, which a label would otherwise detect
    // by itself.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), SystemColors::secondary());
}

// At the sheet's default size the result line and its card are in view without scrolling.
TEST_F(OnDemandPageTest, theResultLineAndItsCardAreInViewAtTheDefaultSize) {
    preferences->setInteger(preferencekeys::privacyVersion, 1);
    OnDemandView view(makeController(), nullptr, *preferences);
    view.resize(540, 640);
    // The layout gives the widgets their final positions only once the view is shown, and the
    // geometry checks below depend on them.
    view.show();
    view.findChild<QCheckBox*>("onDemandEnabled")->click();
    QTest::mouseClick(view.findChild<QPushButton*>("saveOnDemand"), Qt::LeftButton);
    // Lets the save finish first: the result line is hidden until there is a message, and showing
    // it changes the layout.
    advance(5s);
    auto* message = view.findChild<QLabel*>("onDemandMessage");
    ASSERT_EQ(message->text(), "已开启，系统会按规则自动连接。");
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Puts the visible part of the scroll area into the view's coordinates, the same ones the
    // label and the card are mapped to, so the rectangles can be compared.
    const QRect viewport(scroll->viewport()->mapTo(&view, QPoint(0, 0)), scroll->viewport()->size());
    // Climbs from the label to the form section around it; the loop ends with null if there is
    // none, which the assertion catches.
    const QWidget* card = message->parentWidget();
    while (card && !qobject_cast<const GlassFormSection*>(card)) card = card->parentWidget();
    ASSERT_NE(card, nullptr);
    // contains() asks for the whole rectangle, so a line or card cut off at the bottom edge fails.
    EXPECT_TRUE(viewport.contains(QRect(message->mapTo(&view, QPoint(0, 0)), message->size())));
    EXPECT_TRUE(viewport.contains(QRect(card->mapTo(&view, QPoint(0, 0)), card->size())));
}

TEST(TunnelOptionsPage, theFirstToggleStoresBothKeysAndEveryChangeWritesThem) {
    InMemoryPreferences preferences;
    TunnelOptionsView view(TunnelOptions::load(preferences), nullptr, preferences);
    auto* killSwitch = view.findChild<QCheckBox*>("killSwitch");
    auto* flushDNS = view.findChild<QCheckBox*>("flushDNS");
    ASSERT_TRUE(killSwitch && flushDNS);
    EXPECT_FALSE(killSwitch->isChecked());
    EXPECT_FALSE(flushDNS->isChecked());
    EXPECT_TRUE(preferences.values.empty());  // showing the page writes nothing

    killSwitch->click();
    EXPECT_EQ(preferences.boolean(preferencekeys::killSwitch), true);
    // The box that was not touched is stored as well, as an explicit false, so one change leaves
    // both keys present.
    EXPECT_EQ(preferences.boolean(preferencekeys::flushDNSOnNetworkChange), false);
    flushDNS->click();
    killSwitch->click();
    // The kill switch was clicked twice and is off again; the DNS box was clicked once and is on.
    EXPECT_EQ(TunnelOptions::load(preferences), (TunnelOptions{false, true}));

    // The page keeps its own copy: a value stored meanwhile elsewhere is overwritten on change.
    preferences.setBoolean(preferencekeys::killSwitch, true);
    preferences.remove(preferencekeys::flushDNSOnNetworkChange);
    // These are the values the page already holds from the clicks. The comparison is with its own
    // copy, not with the preferences, so the removed key is not restored.
    view.logic().setOptions({false, true});  // unchanged: nothing written
    EXPECT_FALSE(preferences.contains(preferencekeys::flushDNSOnNetworkChange));
    view.logic().setFlushDNSOnNetworkChange(false);
    // Changing one option writes both from the page's copy, so the true stored for the kill switch
    // above is replaced by false.
    EXPECT_EQ(TunnelOptions::load(preferences), (TunnelOptions{false, false}));
    EXPECT_TRUE(preferences.contains(preferencekeys::flushDNSOnNetworkChange));
}

TEST(TunnelOptionsPage, storedValuesShowAndTheTextsArePlain) {
    InMemoryPreferences preferences;
    // Saved before the options are loaded for the view. The two values differ, so boxes bound to
    // the wrong option would show.
    TunnelOptions{true, false}.save(preferences);
    TunnelOptionsView view(TunnelOptions::load(preferences), nullptr, preferences);
    EXPECT_TRUE(view.findChild<QCheckBox*>("killSwitch")->isChecked());
    EXPECT_FALSE(view.findChild<QCheckBox*>("flushDNS")->isChecked());
    auto* effect = view.findChild<QLabel*>("tunnelOptionsEffect");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->text(), "两项设置在下次手动连接时生效，对 SSL-VPN 节点不起作用。");
    EXPECT_EQ(view.windowTitle(), "连接保护");
}

}  // namespace
}  // namespace tavorin::testing
