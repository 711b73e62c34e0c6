// The privacy notice and the privacy-and-support page: the statements by the managed-service
// flag (also switched while shown), the accept that stores version 1 before the window learns
// that the sheet closed, declining in every way, and the window connecting once after an
// accept, on the in-process tunnel system.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Screens/Privacy/PrivacyDisclosureLogic.h"
#include "Screens/Privacy/PrivacyDisclosureView.h"
#include "Screens/Privacy/PrivacySections.h"
#include "Screens/Privacy/PrivacySupportLogic.h"
#include "Screens/Privacy/PrivacySupportView.h"
#include "Shell/Home/ConnectionSectionLogic.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/WindowRoot.h"
#include "State/ClientFeatures.h"
#include "VPNControllerFixture.h"
#include "support/FakeManagedService.h"
#include "support/OfflineWindowServices.h"

namespace tavorin::testing {
namespace {

// Receives the addresses the desktop would open in the browser.
class OpenedLinks : public QObject {
    Q_OBJECT
   public:
    std::vector<QUrl> urls;
   public Q_SLOTS:
    // The desktop services call this slot by its name, given as the text "open" below, so it has
    // to stay a slot of a Q_OBJECT class under that name.
    void open(const QUrl& url) { urls.push_back(url); }
};

// Reduces sections to their numbers of statements, so {4, 2, 2} means three sections with eight
// statements together. Those sums are what the screens are checked against below.
std::vector<std::size_t> shape(const std::vector<PrivacySection>& sections) {
    std::vector<std::size_t> counts;
    for (const PrivacySection& section : sections) counts.push_back(section.statements.size());
    return counts;
}

// Finds the labels by object name and adds one for those visible. A label in a view not yet shown
// is not visible, so show() must come before the count.
int statementsShown(const QWidget& view) {
    int shown = 0;
    for (const QLabel* label : view.findChildren<QLabel*>("privacyStatement")) shown += label->isVisible();
    return shown;
}

TEST(PrivacySectionsTest, TheManagedStatementsComeOnlyWithTheManagedServices) {
    const auto off = privacySections(false);
    EXPECT_EQ(shape(off), (std::vector<std::size_t>{3}));
    EXPECT_EQ(off.at(0).title, "设备与订阅");
    // Nine bytes are three characters here, as these take three bytes each in UTF-8.
    EXPECT_EQ(off.at(0).statements.at(1).substr(0, 9), "应用会");
    const auto on = privacySections(true);
    EXPECT_EQ(shape(on), (std::vector<std::size_t>{4, 2, 2}));
    EXPECT_EQ(on.at(0).statements.at(1), "账户查询仅向官方 Pellux 服务发送该订阅凭证。");
    EXPECT_EQ(on.at(1).title, "托管流量计量");
    EXPECT_EQ(on.at(2).title, "域名记录 · 默认关闭");
}

TEST(PrivacySectionsTest, OnlyAStoredVersionOfOneOrMoreCountsAsAccepted) {
    // Covers both sides of the limit: nothing stored, -1 and 0 ask for the notice, while 1 and a
    // later version connect.
    for (const auto& [stored, action] : std::vector<std::pair<std::optional<std::int64_t>, PowerAction>>{
             {std::nullopt, PowerAction::showPrivacyNotice},
             {-1, PowerAction::showPrivacyNotice},
             {0, PowerAction::showPrivacyNotice},
             {1, PowerAction::connect},
             {2, PowerAction::connect}}) {
        // -99 stands for no stored value in the trace; it is not among the values tried.
        SCOPED_TRACE(stored.value_or(-99));
        EXPECT_EQ(powerAction(false, stored), action);
    }
}

// Adds a managed service that answers within the test, and the feature flags read from it, to the
// controller's fixture.
class PrivacyScreensTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        service = std::make_unique<test::FakeManagedService>();
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
    }
    // Undoes SetUp in reverse: the features go before the service they ask, and the base fixture
    // comes last.
    void TearDown() override {
        features.reset();
        service.reset();
        VPNControllerTest::TearDown();
    }
    // The service switches the managed services on or off; the flag follows at once.
    void switchManaged(bool on) {
        // The value is joined on at the end, so switching on sends
        // {"subscriptions":true,"managedServices":true}.
        service->answerJson(
            ManagedService::configPath, 200,
            std::string(R"({"subscriptions":true,"managedServices":)") + (on ? "true}" : "false}"));
        QSignalSpy refreshing(features.get(), &ClientFeatures::refreshingChanged);
        features->refresh(true);
        // The refresh ends later, from the event loop, so the flag may be read only after this
        // wait. A failed ASSERT leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return !features->refreshing(); }));
        ASSERT_EQ(features->managedServices(), on);
    }

    // Kept apart from the preferences the notices write to, so a switched flag cannot disturb the
    // stored privacy version. Declared before the features, it is also destroyed after them.
    InMemoryPreferences flags;
    std::unique_ptr<test::FakeManagedService> service;
    std::unique_ptr<ClientFeatures> features;
};

// One notice stays open through both switches, so it must redraw itself: three statements, then 4
// + 2 + 2 = 8, then three again.
TEST_F(PrivacyScreensTest, TheNoticeRedrawsWhenTheFlagChanges) {
    PrivacyDisclosureView notice([] {}, *features, nullptr, *preferences);
    notice.show();
    EXPECT_EQ(notice.windowTitle(), "连接前的隐私说明");
    EXPECT_EQ(statementsShown(notice), 3);
    EXPECT_EQ(notice.logic().footnote(), std::nullopt);
    switchManaged(true);
    EXPECT_EQ(statementsShown(notice), 8);
    EXPECT_EQ(notice.logic().footnote(),
              "确认阅读不会开启域名记录。域名授权需在每个官方订阅的“账户与用量”中单独操作。");
    switchManaged(false);
    EXPECT_EQ(statementsShown(notice), 3);
}

// Sets the order the window relies on: whoever hears that the sheet finished must find the accept
// already made.
TEST_F(PrivacyScreensTest, AcceptStoresVersionOneAndCallsBackBeforeTheSheetCloses) {
    int accepted = 0;
    // Empty until the sheet finishes, so a sheet that never closed is told apart from one that
    // closed before the callback, which would give 0.
    std::optional<int> acceptedWhenClosed;
    PrivacyDisclosureView notice([&accepted] { ++accepted; }, *features, nullptr, *preferences);
    QObject::connect(&notice, &QDialog::finished, [&] { acceptedWhenClosed = accepted; });
    notice.show();
    QTest::mouseClick(notice.findChild<QPushButton*>("acceptPrivacy"), Qt::LeftButton);
    EXPECT_EQ(preferences->integer(preferencekeys::privacyVersion), 1);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(acceptedWhenClosed, 1);
    EXPECT_FALSE(notice.isVisible());
}

// The notice opens on its default, "我已了解，继续连接", with its ring showing before any key:
// Return there accepts. Tab reaches "取消", where Return declines.
TEST_F(PrivacyScreensTest, TheNoticeOpensOnItsDefaultAndTabReachesCancel) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "decline");
        // The accepting turn stores 1, so the declining turn has to start from 0 again for its
        // last check to mean anything.
        preferences->setInteger(preferencekeys::privacyVersion, 0);
        int accepted = 0;
        PrivacyDisclosureView notice([&accepted] { ++accepted; }, *features, nullptr, *preferences);
        notice.show();
        notice.activateWindow();
        // The application has a focus widget only while one of its windows is active, so asking
        // sooner could give null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&notice));
        auto* agree = notice.findChild<QPushButton*>("acceptPrivacy");
        ASSERT_EQ(QApplication::focusWidget(), agree);
        // The button as it looks with the focus, kept to compare with its look once Tab has moved
        // on.
        const QImage opened = agree->grab().toImage();
        if (accept) {
            QTest::keyClick(agree, Qt::Key_Return);
            EXPECT_EQ(accepted, 1);
            EXPECT_EQ(preferences->integer(preferencekeys::privacyVersion), 1);
            EXPECT_FALSE(notice.isVisible());
            continue;
        }
        QTest::keyClick(agree, Qt::Key_Tab);
        // The cast gives null if the focus went to something other than a push button, and the
        // check below then ends the test before the pointer is used.
        auto* cancel = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "取消");
        EXPECT_NE(agree->grab().toImage(), opened) << "the ring was shown, and left with the focus";
        // Return has to press the button with the focus and not the dialog's default, which would
        // accept.
        QTest::keyClick(cancel, Qt::Key_Return);
        EXPECT_EQ(accepted, 0);
        EXPECT_EQ(preferences->integer(preferencekeys::privacyVersion), 0);
        EXPECT_FALSE(notice.isVisible());
    }
}

// Three ways out of the notice, run as one list so that they share the same expectations. The
// stored 0 must stay 0, neither removed nor raised.
TEST_F(PrivacyScreensTest, CancelEscapeAndClosingStoreNothing) {
    preferences->setInteger(preferencekeys::privacyVersion, 0);
    int accepted = 0;
    const std::vector<std::function<void(PrivacyDisclosureView&)>> closings{
        [](PrivacyDisclosureView& notice) {
            // Looks for the button by its text. If the text changes nothing is clicked, and the
            // count of finished signals below shows it.
            for (QPushButton* button : notice.findChildren<QPushButton*>())
                if (button->text() == "取消") QTest::mouseClick(button, Qt::LeftButton);
        },
        [](PrivacyDisclosureView& notice) { QTest::keyClick(&notice, Qt::Key_Escape); },
        [](PrivacyDisclosureView& notice) { notice.close(); },
    };
    for (std::size_t index = 0; index < closings.size(); ++index) {
        SCOPED_TRACE(index);
        PrivacyDisclosureView notice([&accepted] { ++accepted; }, *features, nullptr, *preferences);
        QSignalSpy finished(&notice, &QDialog::finished);
        notice.show();
        closings[index](notice);
        // Exactly one signal: a way of closing that ended the dialog twice would tell its
        // listeners twice.
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(notice.isVisible());
    }
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(preferences->integer(preferencekeys::privacyVersion), 0);
}

TEST_F(PrivacyScreensTest, ThePageLinksToThePublicPagesOnlyWithAService) {
    PrivacySupportView page(*features);
    page.show();
    OpenedLinks opened;
    // Sends https addresses to the slot instead of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    QTest::mouseClick(page.findChild<QPushButton*>("publicPrivacyPolicy"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QPushButton*>("publicSupport"), Qt::LeftButton);
    // The handler holds for the whole process, so it is removed while the object receiving the
    // addresses still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // An ASSERT, because the lines below read both elements and would run past the end of a
    // shorter list.
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0].toString().toStdString(), service->origin() + "/privacy");
    EXPECT_EQ(opened.urls[1].toString().toStdString(), service->origin() + "/support");
    EXPECT_EQ(statementsShown(page), 3);
    switchManaged(true);
    EXPECT_EQ(statementsShown(page), 8);

    service.reset();  // a build without the managed service
    // Sets an override that names no service, which differs from having no override, the state
    // reset() returns to below. The checks between are EXPECTs, so a failure among them still
    // reaches that reset.
    ManagedService::originOverride = ManagedService::Override{};
    EXPECT_TRUE(PrivacySupport::links().empty());
    PrivacySupportView bare(*features);
    // A hidden button would still be found, so null means that the page was built without it.
    EXPECT_EQ(bare.findChild<QPushButton*>("publicPrivacyPolicy"), nullptr);
    ManagedService::originOverride.reset();
}

// The window over the in-process tunnel system: the power button, the notice, the connection.
class PrivacyWindowTest : public PrivacyScreensTest {
   protected:
    // Builds the whole window on the fixture's clock, tunnel system and model, and hands it back
    // shown. The account is kept in the fixture, as the window needs it for as long as it lives.
    std::unique_ptr<ContentView> makeWindow() {
        account = std::make_unique<AccountStore>(AppAccountAPI(), flags,
                                                 LaunchArguments({"tavorin", "--ui-testing"}));
        WindowRoot::Services services = test::offlineWindowServices(clock, *system);
        services.controller.activator = activator.get();
        auto root = std::make_unique<WindowRoot>(*account, *features, LaunchArguments({"tavorin"}),
                                                 makeModel(), std::move(services));
        root->setSceneActive(false);
        // The view takes over the root, which the test reaches afterwards through window->root().
        auto view = std::make_unique<ContentView>(std::move(root));
        view->resize(860, 780);
        view->show();
        settle();
        return view;
    }
    // The window goes first, then the account it was built on, and then the features and the base
    // fixture below them.
    void TearDown() override {
        window.reset();
        account.reset();
        PrivacyScreensTest::TearDown();
    }
    // An empty identifier counts as no starts without asking for the record, so this can be called
    // before any connection was made.
    int starts() const { return identifier().empty() ? 0 : static_cast<int>(recorded().starts.size()); }

    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ContentView> window;
};

// Follows one stored value through the window: while it is absent the power button brings up the
// notice, and accepting leads to the connection with no second click.
TEST_F(PrivacyWindowTest, AcceptingConnectsOnceAndDecliningConnectsNothing) {
    window = makeWindow();
    auto* power = window->findChild<QPushButton*>("connectVPN");
    ASSERT_NE(power, nullptr);
    QTest::mouseClick(power, Qt::LeftButton);
    ASSERT_NE(window->sheet(), nullptr);
    QTest::keyClick(window->sheet(), Qt::Key_Escape);
    // Lets time pass before looking, so that a start arriving late would be counted as well.
    advance(5s);
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_EQ(starts(), 0);
    // Declining leaves the key absent rather than storing a refusal, so the next click must bring
    // up the notice again.
    EXPECT_FALSE(preferences->contains(preferencekeys::privacyVersion));

    QTest::mouseClick(power, Qt::LeftButton);
    ASSERT_NE(window->sheet(), nullptr);
    QTest::mouseClick(window->sheet()->findChild<QPushButton*>("acceptPrivacy"), Qt::LeftButton);
    advance(5s);
    EXPECT_EQ(preferences->integer(preferencekeys::privacyVersion), 1);
    EXPECT_EQ(window->sheet(), nullptr);
    // Exactly one: none would mean that the accept was lost, two that both the callback and the
    // closing of the sheet had started a connection.
    EXPECT_EQ(starts(), 1);
    EXPECT_FALSE(window->root().model().error());
}

}  // namespace
}  // namespace tavorin::testing

#include "PrivacyScreensTests.moc"
