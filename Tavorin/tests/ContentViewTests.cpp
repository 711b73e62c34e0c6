// The main window offscreen: the gate, the tabs, the home page's controls, the sheets, the
// deletion dialog and the alert, driven by their identifiers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include "AppModelFixture.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/ConnectionEditorView.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainPage.h"
#include "Kit/PowerOrb.h"
#include "Kit/WrappedLabel.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Screens/About/AboutView.h"
#include "Screens/Account/AuthView.h"
#include "Screens/Configuration/OnDemandView.h"
#include "Screens/Configuration/RulesView.h"
#include "Screens/Configuration/TunnelOptionsLogic.h"
#include "Screens/Configuration/TunnelOptionsView.h"
#include "Shell/Home/HomePage.h"
#include "Shell/Home/SubscriptionsCardLogic.h"
#include "Shell/Home/SubscriptionsCardView.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/MainWindow.h"
#include "Shell/Window/SkipSignIn.h"
#include "Shell/Window/WindowRoot.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Sends mouse clicks and key presses to widgets looked up by object name, then checks both what
// the widgets show and the state behind them: the WindowRoot flags, the AppModel's snapshot and
// error, the stored preferences. The fixtures build on each other: the first puts a fake behind
// the shared tunnel system, the next adds an account store and a shown ContentView, the last an
// active window for keyboard focus. A profile is stored before the view that loads it is made. The
// model finishes its work later, so tests wait for a condition or a returned result and then let
// the event loop run before they read widgets.
class MainWindowTest : public AppModelTest {
   protected:
    // The windows' controllers talk to an in-process tunnel system.
    void SetUp() override {
        AppModelTest::SetUp();
        // The shared tunnel system is global to the process, so the fake has to be in place before
        // a test builds its first window.
        TunnelSystem::setShared(std::make_shared<FakeTunnelSystem>(clock));
    }
    void TearDown() override {
        // Dropped here because the shared pointer would otherwise outlive the test, holding a fake
        // that was made with this fixture's clock.
        TunnelSystem::setShared(nullptr);
        AppModelTest::TearDown();
    }

    // Each call makes a new store over the same preferences, so calling it twice in one test plays
    // two launches: what the first store wrote is what the second one reads. The first argument is
    // the program name, with flags after it.
    std::unique_ptr<AccountStore> account(std::vector<std::string> arguments = {"tavorin"}) {
        return std::make_unique<AccountStore>(AppAccountAPI(), *preferences,
                                              LaunchArguments(std::move(arguments)));
    }

    template <typename Widget>
    static Widget* find(QWidget& parent, const char* name) {
        // The search covers all descendants and matches the type as well as the name. A miss is
        // reported with the name, but the null still goes back to the caller, since a fatal
        // assertion can't be used in a function that returns a value.
        auto* found = parent.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static void settle() {
        // Handling one event may post another, such as a layout or a repaint, so a few passes
        // follow such chains. This doesn't wait for work on other threads: wait for that first,
        // then settle.
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    }

    FakeClock clock;
};

TEST_F(MainWindowTest, GateThenRootAndTheSkipIsRemembered) {
    auto store = account();
    MainWindow window(*store);
    EXPECT_EQ(window.size(), QSize(860, 780));
    EXPECT_EQ(window.minimumSize(), QSize(460, 640));
    ASSERT_NE(qobject_cast<AuthView*>(window.content()), nullptr);
    EXPECT_EQ(window.root(), nullptr);

    QTest::mouseClick(find<QPushButton>(window, "skipAuth"), Qt::LeftButton);
    ASSERT_NE(window.root(), nullptr);
    EXPECT_EQ(window.content(), window.root());
    // The preference is optional, and an absent value isn't equal to true, so this passes only if
    // the skip was written, and written as true.
    EXPECT_EQ(preferences->boolean("pelluxAuthSkipped"), true);

    // The next launch opens the root directly.
    auto next = account();
    // The first window is still open here; the two share nothing but the preferences, so the root
    // can only come from the remembered skip.
    MainWindow again(*next);
    EXPECT_NE(again.root(), nullptr);
}

// The profile is read while the gate shows: the root the user passes to has it at once.
TEST_F(MainWindowTest, TheProfileIsReadWhileTheGateShows) {
    ProfileSnapshot profile;
    profile.nodes = {makeNode(ProxyKind::shadowsocks, "A")};
    store(profile);
    // From here on this local hides the fixture's store() function, which is why the profile is
    // written above it.
    auto store = account();
    MainWindow window(*store);
    ASSERT_EQ(window.root(), nullptr);
    // The pool is drained first, then the events it posted are delivered to this thread. Doing it
    // in the other order could leave the loaded profile undelivered when the button is clicked.
    QThreadPool::globalInstance()->waitForDone();
    settle();

    QTest::mouseClick(find<QPushButton>(window, "skipAuth"), Qt::LeftButton);
    ASSERT_NE(window.root(), nullptr);
    const AppModel& model = window.root()->root().model();
    // Checked straight after the click with no waiting in between: a root that began its own read
    // at this point would still be loading.
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.snapshot(), profile);
}

TEST_F(MainWindowTest, UiTestingSkipsWithoutStoring) {
    auto shown = account({"tavorin", "--ui-testing", "--show-auth"});
    MainWindow window(*shown);
    ASSERT_EQ(window.root(), nullptr);
    QTest::mouseClick(find<QPushButton>(window, "skipAuth"), Qt::LeftButton);
    EXPECT_NE(window.root(), nullptr);
    // Asks for the key's absence, not for a false value, so a stored "false" would fail too.
    EXPECT_FALSE(preferences->contains("pelluxAuthSkipped"));

    auto skipped = account({"tavorin", "--ui-testing"});
    // The temporary window lives until the end of this statement, long enough for its root to be
    // compared with null.
    EXPECT_NE(MainWindow(*skipped).root(), nullptr);
}

TEST_F(MainWindowTest, SigningOutDiscardsTheRoot) {
    auto store = account();
    MainWindow window(*store);
    skipSignIn(*store);
    // A QPointer turns null when its object is destroyed. As no events are processed between the
    // sign-out and the check, the test requires the old root to be gone by the time setSkipped
    // returns, not at some later pass of the loop.
    QPointer<ContentView> first = window.root();
    ASSERT_TRUE(first);
    store->setSkipped(false);
    EXPECT_FALSE(first);
    EXPECT_NE(qobject_cast<AuthView*>(window.content()), nullptr);
    skipSignIn(*store);
    EXPECT_NE(window.root(), nullptr);
}

class ContentViewTest : public MainWindowTest {
   protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Comes after the base set-up because account() reads the preferences of that fixture.
        store_ = account({"tavorin", "--ui-testing"});
    }
    void TearDown() override {
        // The store was built on the base fixture's preferences, so it goes before the base tears
        // down.
        store_.reset();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<ContentView> makeView() {
        auto view = std::make_unique<ContentView>(*store_);
        // An inactive window measures no latency: no test here reaches a node's address.
        view->root().setSceneActive(false);
        view->resize(860, 780);
        view->show();
        // Showing the view isn't enough: right after show() the model may still be loading and the
        // cards are hidden. The wait covers the load and the settling that follows lets the cards
        // appear, so tests start from a finished page.
        EXPECT_TRUE(test::waitUntil([&] { return !view->root().model().loading(); }));
        settle();
        return view;
    }
    // A profile of one node, selected: what the home page's controls act on.
    void storeOneSelectedNode(const std::string& name = "A") {
        const NodeProfile node = makeNode(ProxyKind::trojan, name);
        ProfileSnapshot snapshot;
        snapshot.nodes = {node};
        snapshot.selectedID = node.id;
        // Has to run before makeView(), which loads what is stored here. Only the profile is
        // written, no secret for the node, and the power button test counts on that: its
        // connection attempt fails for want of the secret.
        store(snapshot);
    }
    std::unique_ptr<AccountStore> store_;
};

TEST_F(ContentViewTest, FourTabsOpeningOnTheHomePage) {
    auto view = makeView();
    QTabWidget& tabs = view->tabs();
    ASSERT_EQ(tabs.count(), 4);
    EXPECT_EQ(tabs.tabText(0), "连接");
    EXPECT_EQ(tabs.tabText(1), "配置");
    EXPECT_EQ(tabs.tabText(2), "记录");
    EXPECT_EQ(tabs.tabText(3), "我的");
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(tabs.widget(0), &view->home());
    EXPECT_TRUE(view->root().homeLatency().results().empty());
    // The other tabs are made when first chosen.
    EXPECT_EQ(view->findChild<RulesView*>(), nullptr);
    EXPECT_EQ(view->findChild<AboutView*>(), nullptr);
    tabs.setCurrentIndex(1);
    EXPECT_NE(view->findChild<RulesView*>(), nullptr);
    tabs.setCurrentIndex(3);
    EXPECT_NE(view->findChild<AboutView*>(), nullptr);
    // Looked for after the first, second and fourth tabs have been made; the third hasn't been
    // chosen in this test.
    EXPECT_EQ(view->findChild<PlainPage*>(), nullptr);
}

TEST_F(ContentViewTest, TheFirstFrameComesBeforeTheCardsAndTheLifecycleWork) {
    auto view = std::make_unique<ContentView>(*store_);
    view->root().setSceneActive(false);
    view->resize(860, 780);
    view->show();
    // No event has been processed since show(), so this is the state before the first frame.
    // makeView() isn't used here because it would already have waited past it.
    EXPECT_FALSE(find<QWidget>(*view, "currentNodeCard")->isVisible());
    EXPECT_EQ(view->root().vpn().statsObservers(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !view->root().model().loading(); }));
    settle();
    EXPECT_TRUE(find<QWidget>(*view, "currentNodeCard")->isVisible());
    // Goes from 0 to 1: the home page begins to observe the statistics with the delayed work, and
    // does so once.
    EXPECT_EQ(view->root().vpn().statsObservers(), 1);
}

TEST_F(ContentViewTest, TheConfigurationTabOpensTheAutoConnectAndOptionsPages) {
    preferences->setBoolean("pelluxKillSwitch", true);
    auto view = makeView();
    view->tabs().setCurrentIndex(1);
    QTest::mouseClick(find<QPushButton>(*view, "tunnelOptions"), Qt::LeftButton);
    // Found as a descendant of the view, so the page has the view among its parents although it is
    // a window of its own.
    auto* options = view->findChild<TunnelOptionsView*>();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->logic().options().killSwitch);  // read when the page opens
    options->close();
    settle();
    QTest::mouseClick(find<QPushButton>(*view, "onDemandSettings"), Qt::LeftButton);
    auto* onDemand = view->findChild<OnDemandView*>();
    ASSERT_NE(onDemand, nullptr);
    // A window-modal dialog blocks input to the windows it belongs to, so it has to be closed
    // before anything else in the main window can be clicked.
    EXPECT_EQ(onDemand->windowModality(), Qt::WindowModal);
    onDemand->close();
    settle();
}

TEST_F(ContentViewTest, EmptyHomeThenTheFirstNode) {
    auto view = makeView();
    // isVisible() is true only if the widget and its parents up to the window are shown, so these
    // checks also cover a hidden container.
    EXPECT_TRUE(find<QLabel>(*view, "emptyTitle")->isVisible());
    EXPECT_FALSE(find<QWidget>(*view, "connectVPN")->isVisible());
    EXPECT_FALSE(find<QToolButton>(*view, "addMenu")->isVisible());
    EXPECT_TRUE(find<QPushButton>(*view, "newConnection")->isVisible());

    // waitFor returns when the import has ended; the settling after it gives the widgets the
    // chance to follow the changed model.
    test::waitFor(view->root().model().importText(ssLink));
    settle();
    EXPECT_FALSE(find<QLabel>(*view, "emptyTitle")->isVisible());
    EXPECT_TRUE(find<QWidget>(*view, "connectVPN")->isVisible());
    EXPECT_TRUE(find<QToolButton>(*view, "addMenu")->isVisible());
    // Nothing was clicked to choose it: the first node imported into an empty profile becomes the
    // selected one.
    EXPECT_EQ(find<QLabel>(*view, "selectedNodeName")->text(), "SS one");
    EXPECT_EQ(find<QLabel>(*view, "currentNodeKind")->text(), "Shadowsocks");
    EXPECT_FALSE(find<QPushButton>(*view, "newConnection")->isVisible());
}

TEST_F(ContentViewTest, SheetsOpenFromTheHomePageAndResetWhenClosed) {
    auto view = makeView();
    WindowRoot& root = view->root();
    QTest::mouseClick(find<QPushButton>(*view, "selectNode"), Qt::LeftButton);
    EXPECT_TRUE(root.showingNodes());
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_TRUE(view->sheet()->isVisible());
    // Rejecting is how a dialog ends when it is dismissed by Escape or its close button. Both the
    // flag and the sheet pointer must be cleared afterwards, so the two can't disagree about
    // whether a sheet is open.
    view->sheet()->reject();
    settle();
    EXPECT_FALSE(root.showingNodes());
    EXPECT_EQ(view->sheet(), nullptr);

    QTest::mouseClick(find<QPushButton>(*view, "importNode"), Qt::LeftButton);
    EXPECT_TRUE(root.showingImport());
    ASSERT_NE(view->sheet(), nullptr);
    // metaObject() gives the class of the actual object, so no ImportView header is needed. The
    // std::string makes this a comparison of text; two plain char pointers would be compared by
    // address.
    EXPECT_EQ(view->sheet()->metaObject()->className(), std::string("tavorin::ImportView"));
    view->sheet()->reject();
    settle();
    EXPECT_FALSE(root.showingImport());
}

TEST_F(ContentViewTest, NewConnectionAndEditingOpenTheConnectionEditor) {
    auto view = makeView();
    WindowRoot& root = view->root();
    QTest::mouseClick(find<QPushButton>(*view, "newConnection"), Qt::LeftButton);
    ASSERT_TRUE(root.showingConnectionEditor());
    auto* editor = qobject_cast<ConnectionEditorView*>(view->sheet());
    ASSERT_NE(editor, nullptr);
    // The sheet is a dialog of the window titled after its bar.
    EXPECT_EQ(editor->windowTitle(), "连接配置 — Pellux");
    EXPECT_EQ(editor->logic().title(), "连接配置");
    editor->reject();
    settle();
    EXPECT_FALSE(root.showingConnectionEditor());

    test::waitFor(root.model().importText(ssLink));
    // Setting the node to edit is enough to open the sheet, and the same editor then carries
    // another title and a draft filled from the node.
    root.setEditingNode(root.model().snapshot().nodes.front());
    // Looked up again because the earlier pointer belonged to the sheet that was rejected and is
    // no longer valid.
    editor = qobject_cast<ConnectionEditorView*>(view->sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->logic().title(), "编辑连接");
    EXPECT_EQ(editor->logic().draft().host, "203.0.113.10");
    editor->reject();
    settle();
    EXPECT_FALSE(root.editingNode());
}

TEST_F(ContentViewTest, AlertShowsThePlainErrorAndClearsIt) {
    auto view = makeView();
    AppModel& model = view->root().model();
    model.setError("<b>节点</b> & 失败");
    settle();
    ASSERT_NE(view->alert(), nullptr);
    // Qt guesses the format of a text unless told otherwise, and would render the tags in this
    // message as bold type. With plain text they stay visible as characters.
    EXPECT_EQ(view->alert()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->alert()->text().contains("<b>节点</b> & 失败"));
    EXPECT_TRUE(view->alert()->text().startsWith("操作未完成"));
    QTest::mouseClick(find<QPushButton>(*view->alert(), "dismissError"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model.error());
    EXPECT_EQ(view->alert(), nullptr);
}

// However narrow the alert, the engine's name is never split at its hyphen.
TEST_F(ContentViewTest, AlertKeepsTheEngineNameOnOneLine) {
    auto view = makeView();
    view->root().model().setError("找不到隧道引擎 sing-box：PATH 中没有这个程序");
    settle();
    ASSERT_NE(view->alert(), nullptr);
    const QString text = view->alert()->text();
    QTextOption wrapping;
    // WordWrap breaks only at word boundaries. Where a word is wider than the line it runs over
    // instead of being split, so even a width of 10 pixels is a fair trial.
    wrapping.setWrapMode(QTextOption::WordWrap);
    // Tries 97 widths, 10, 13, 16 and on to 298, so that the possible break after the hyphen falls
    // at the line's end for some of them.
    for (int width = 10; width < 300; width += 3) {
        QTextLayout layout(text, view->alert()->font());
        layout.setTextOption(wrapping);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line gets its share of the text only when its width is set, so this has to come
            // before textStart() and textLength() are read.
            line.setLineWidth(width);
            // U+2060 is the invisible word joiner that forbids a break. It is removed before the
            // comparison, since a line ending in "sing-" plus a joiner would otherwise not match
            // and the split would go unnoticed.
            QString shown = text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
            EXPECT_FALSE(shown.endsWith("sing-") || shown.endsWith("sing")) << width;
        }
        layout.endLayout();
    }
}

TEST_F(ContentViewTest, DeletionDialogConfirmsAndCancels) {
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    // The markup in the name shows, further down, that the dialog gives the name as typed.
    subscription.name = "<i>Sub</i>";
    ProfileSnapshot snapshot;
    snapshot.subscriptions = {subscription};
    store(snapshot);
    auto fresh = makeView();
    WindowRoot& live = fresh->root();
    ASSERT_EQ(live.model().snapshot().subscriptions.size(), 1u);

    live.setDeletingSubscription(subscription);
    ASSERT_NE(fresh->deletionDialog(), nullptr);
    EXPECT_TRUE(fresh->deletionDialog()->text().endsWith("<i>Sub</i>"));
    // It opens on "取消" (a Return from habit keeps the subscription); the deletion is red.
    EXPECT_EQ(fresh->deletionDialog()->defaultButton(),
              find<QPushButton>(*fresh->deletionDialog(), "cancelDeleteSubscription"));
    // The colour group is named because a palette read without one answers for its current group,
    // which varies with whether the window is active.
    EXPECT_EQ(find<QPushButton>(*fresh->deletionDialog(), "confirmDeleteSubscription")
                  ->palette()
                  .color(QPalette::Active, QPalette::ButtonText),
              SystemColors::red());
    QTest::mouseClick(find<QPushButton>(*fresh->deletionDialog(), "cancelDeleteSubscription"),
                      Qt::LeftButton);
    settle();
    EXPECT_FALSE(live.deletingSubscription());
    EXPECT_EQ(live.model().snapshot().subscriptions.size(), 1u);

    live.setDeletingSubscription(subscription);
    QTest::mouseClick(find<QPushButton>(*fresh->deletionDialog(), "confirmDeleteSubscription"),
                      Qt::LeftButton);
    settle();
    EXPECT_FALSE(live.deletingSubscription());
    // The dialog has closed by now, but the deletion itself ends later in the model, so the
    // emptied list is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return live.model().snapshot().subscriptions.empty(); }));

    // A refused deletion shows the model's message once it is refused; the dialog closes at once.
    live.model().setVpnActive(true);
    // The subscription was already deleted above, yet the dialog can still be asked for it. The
    // refusal expected is the one for an active VPN.
    live.setDeletingSubscription(subscription);
    live.confirmDeletion();
    EXPECT_FALSE(live.deletingSubscription());
    ASSERT_TRUE(test::waitUntil([&] { return live.model().error().has_value(); }));
    EXPECT_EQ(live.model().error(), activeVPNMessage);
    // Asked a second time because the error has arrived since: it must not bring the dialog back.
    EXPECT_FALSE(live.deletingSubscription());
}

TEST_F(ContentViewTest, PowerButtonShowsThePrivacyNoticeFirst) {
    storeOneSelectedNode();
    auto view = makeView();
    WindowRoot& root = view->root();
    QTest::mouseClick(find<QPushButton>(*view, "connectVPN"), Qt::LeftButton);
    EXPECT_TRUE(root.showingPrivacy());
    ASSERT_NE(view->sheet(), nullptr);
    // Closing without accepting connects nothing.
    view->sheet()->reject();
    settle();
    EXPECT_FALSE(root.showingPrivacy());
    EXPECT_FALSE(preferences->contains("pelluxPrivacyVersion"));
    // An attempt to connect would have left the missing-secret error that the end of this test
    // sees, so no error here means no attempt was made.
    EXPECT_FALSE(root.model().error());

    QTest::mouseClick(find<QPushButton>(*view, "connectVPN"), Qt::LeftButton);
    ASSERT_NE(view->sheet(), nullptr);
    QTest::mouseClick(find<QPushButton>(*view->sheet(), "acceptPrivacy"), Qt::LeftButton);
    settle();
    // The accepted version is stored as a number; before acceptance the key didn't exist at all.
    EXPECT_EQ(preferences->integer("pelluxPrivacyVersion"), 1);
    EXPECT_FALSE(root.showingPrivacy());
    // The connection started once the sheet had closed: its validation failed on the
    // missing secret and said so.
    EXPECT_EQ(root.model().error(), keychainMessage);
}

TEST_F(ContentViewTest, RoutingSegmentsSaveTheMode) {
    storeOneSelectedNode();
    auto view = makeView();
    QTest::mouseClick(find<QPushButton>(*view, "routingMode.global"), Qt::LeftButton);
    // The revision reaches 1 with the first saved change, so waiting for it guarantees that
    // stored() below reads the new mode.
    ASSERT_TRUE(test::waitUntil([&] { return view->root().model().revision() == 1; }));
    EXPECT_EQ(stored().settings.mode, RoutingMode::global);
    view->root().model().setVpnActive(true);
    QTest::mouseClick(find<QPushButton>(*view, "routingMode.direct"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view->root().model().error().has_value(); }));
    settle();
    // The click moved the check mark to "direct" or tried to. After the refusal the control must
    // again show the mode that is really in force, which is still global.
    EXPECT_TRUE(find<QPushButton>(*view, "routingMode.global")->isChecked());
    EXPECT_EQ(view->root().model().error(), activeVPNMessage);
}

// The home page by keyboard: Tab visits its controls in reading order (top to bottom, left
// to right within a row), scrolls each into sight, and the orb shows a round ring of its own.
class HomeKeyboardTest : public ContentViewTest {
   protected:
    std::unique_ptr<ContentView> homeWithANode(QSize size, const std::string& name = "A") {
        storeOneSelectedNode(name);
        auto view = makeView();
        view->resize(size);
        view->activateWindow();
        // QApplication::focusWidget() reports a widget only while its window is active, so without
        // this wait the focus checks of these tests would see null.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
        return view;
    }
    // Every stop of the home page once, from the add menu on.
    static std::vector<QWidget*> tabStops(ContentView& view) {
        std::vector<QWidget*> stops;
        QWidget* start = find<QToolButton>(view, "addMenu");
        start->setFocus(Qt::TabFocusReason);
        // Walks by real Tab presses and ends in one of three ways: the focus leaves the home page,
        // nothing has the focus, or a widget comes up a second time. The last keeps a closed focus
        // cycle from looping forever.
        for (QWidget* focus = start; focus && view.home().isAncestorOf(focus);) {
            if (std::find(stops.begin(), stops.end(), focus) != stops.end()) break;
            stops.push_back(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        return stops;
    }
};

TEST_F(HomeKeyboardTest, TabFollowsThePageAndScrollsEachControlIntoSight) {
    // 520 pixels is less than the window's 640 minimum set elsewhere for the main window, but the
    // bare view takes it, and the page then has something to scroll.
    auto view = homeWithANode({860, 520});
    auto* scroll = view->home().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Rebuilt rows (a second node, the cards refreshed) keep their place in the order.
    test::waitFor(view->root().model().importText(ssLink));
    settle();
    const std::vector<QWidget*> stops = tabStops(*view);
    std::vector<QString> names;
    for (QWidget* stop : stops) names.push_back(stop->objectName());
    std::string all;
    // The names joined into one line serve as the failure message, so a wrong order can be read
    // from the log.
    for (const QString& name : names) all += name.toStdString() + " ";
    ASSERT_GE(stops.size(), 5u) << all;
    EXPECT_EQ(names[0], "addMenu") << all;
    EXPECT_EQ(names[1], "connectVPN");
    const auto at = [&](const QString& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("connectVPN"), at("selectNode"));
    EXPECT_LT(at("selectNode"), at("routingMode.rule"))
        << "the routing choice is one stop; arrows move in it";

    QWidget* content = scroll->widget();
    // Starts left of and above every position on the page, so the first stop in the scrolling part
    // passes whichever way it is compared.
    QPoint previous(-1, -1);
    for (QWidget* stop : stops) {
        if (stop == stops.front()) continue;  // the header stands above the scrolling page
        const QPoint place = stop->mapTo(content, QPoint(0, 0));
        // Tops less than 8 pixels apart count as one row. Stops at y 100 and 105 must therefore go
        // left to right, while 100 and 108 are separate rows and must go downwards.
        const bool sameRow = std::abs(place.y() - previous.y()) < 8;
        EXPECT_TRUE(sameRow ? place.x() > previous.x() : place.y() > previous.y())
            << stop->objectName().toStdString();
        previous = place;
    }
    // Tabbing to the last control scrolls it into the viewport, below the header.
    stops[stops.size() - 2]->setFocus(Qt::TabFocusReason);
    // Focusing the control before the last may itself have scrolled the page down. Going back to
    // the top makes sure that the Tab below has to do the scrolling.
    scroll->verticalScrollBar()->setValue(0);
    QTest::keyClick(stops[stops.size() - 2], Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), stops.back());
    // The control's full rectangle in viewport coordinates; contains() then demands that all of it
    // is in sight, not just an edge.
    const QRect shown(stops.back()->mapTo(scroll->viewport(), QPoint(0, 0)), stops.back()->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << stops.back()->objectName().toStdString();
}

TEST_F(HomeKeyboardTest, TheOrbDrawsARoundRingForKeyboardFocusOnly) {
    auto view = homeWithANode({860, 780});
    auto* orb = view->home().findChild<PowerOrb*>();
    ASSERT_NE(orb, nullptr);
    auto* button = find<QPushButton>(*view, "connectVPN");
    auto* addMenu = find<QToolButton>(*view, "addMenu");
    addMenu->setFocus(Qt::TabFocusReason);
    QTest::keyClick(addMenu, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_TRUE(orb->focusRing());
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_FALSE(orb->focusRing());
    // The button gains the focus here just as it did by Tab, and only the reason given differs;
    // the ring has to depend on that reason.
    button->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(orb->focusRing()) << "a click gives focus without a ring";
}

// Return and Enter press the focused button, as Space does: the empty page's first import, then
// the orb and "+".
TEST_F(HomeKeyboardTest, ReturnPressesTheFocusedButtonAsSpaceDoes) {
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // The Enter key of the number pad is a key of its own in Qt and arrives with the keypad
    // modifier, so it is tried apart from Return.
    for (const Press press : {Press{Qt::Key_Space, Qt::NoModifier}, Press{Qt::Key_Return, Qt::NoModifier},
                              Press{Qt::Key_Enter, Qt::KeypadModifier}}) {
        SCOPED_TRACE(QKeySequence(press.key).toString().toStdString());
        // The round before left an imported node in the stored profile; without this the empty
        // page would not show again.
        store(ProfileSnapshot{});
        auto view = makeView();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        WindowRoot& root = view->root();
        const auto pressOn = [&](QWidget* button) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, press.key, press.modifiers);
        };
        const auto closeSheet = [&] {
            ASSERT_NE(view->sheet(), nullptr);
            view->sheet()->reject();
            settle();
        };

        pressOn(find<QPushButton>(*view, "emptyPrimaryAction"));
        EXPECT_TRUE(root.showingImport());
        closeSheet();

        test::waitFor(root.model().importText(ssLink));
        settle();
        pressOn(find<QPushButton>(*view, "connectVPN"));
        EXPECT_TRUE(test::waitUntil([&] { return root.showingPrivacy(); }));
        closeSheet();

        auto* addMenu = find<QToolButton>(*view, "addMenu");
        QWidget* shown = nullptr;
        // Opening a tool button's menu waits in an event loop of the menu's own, so the key press
        // below doesn't return while it is open. The timer is queued beforehand, fires inside that
        // loop, notes the popup and closes it; otherwise the test would hang.
        QTimer::singleShot(0, addMenu, [&] {
            shown = QApplication::activePopupWidget();
            if (shown) shown->close();
        });
        pressOn(addMenu);
        // If no popup appeared, shown is still null and the comparison fails.
        EXPECT_EQ(shown, addMenu->menu());
    }
}

// The home's routing choice shows the keyboard's focus, on the chosen segment (filled with the
// accent, where Tab lands) as well as on another, and only after a key moved the focus.
TEST_F(HomeKeyboardTest, TheRoutingChoiceShowsItsKeyboardFocus) {
    auto view = homeWithANode({860, 780});
    auto* picker = find<QWidget>(*view, "routingMode");
    auto* addMenu = find<QToolButton>(*view, "addMenu");
    for (const char* name : {"routingMode.rule", "routingMode.global"}) {
        SCOPED_TRACE(name);
        auto* segment = find<QPushButton>(*view, name);
        addMenu->setFocus(Qt::TabFocusReason);
        // Taken with the focus on "+", outside the control, as the picture both later ones are
        // compared with.
        const QImage resting = picker->grab().toImage();
        // Qt keeps on the window whether a key last moved the focus, and styles look at it before
        // drawing a focus frame. It is set by hand for each case, since no real click or key press
        // happens here.
        view->setAttribute(Qt::WA_KeyboardFocusChange, false);
        segment->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(picker->grab().toImage(), resting) << "a click shows no ring";
        view->setAttribute(Qt::WA_KeyboardFocusChange);  // a key moves the focus on
        segment->setFocus(Qt::TabFocusReason);
        const QImage focused = picker->grab().toImage();
        // The ring is drawn in a colour the control's fill is not: some pixels differ clearly.
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x) {
                const QColor before = resting.pixelColor(x, y);
                const QColor after = focused.pixelColor(x, y);
                // Adds up the differences in red, green and blue. A change of 50, 40 and 31 makes
                // 121 and counts, while 40 in each makes 120 and doesn't, so faint smoothing
                // differences stay out.
                if (std::abs(before.red() - after.red()) + std::abs(before.green() - after.green()) +
                        std::abs(before.blue() - after.blue()) >
                    120)
                    ++changed;
            }
        EXPECT_GT(changed, 40) << "the keyboard's focus shows";
    }
}

// A node name of a thousand characters is shown whole on the current-node card at the narrowest
// window, wrapped over as many lines as it needs, and so is a subscription's long unbroken name
// on its card; the page keeps to the window's width and scrolls only up and down.
TEST_F(HomeKeyboardTest, AThousandCharacterNameWrapsWholeAndThePageKeepsToTheWindow) {
    // There are no spaces in it, so wrapping at words alone could not make it fit.
    const std::string name(1'000, 'W');
    // 460 is the minimum width the main window allows.
    auto view = homeWithANode({460, 780}, name);
    auto* scroll = view->home().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    auto* title = find<WrappedLabel>(*view, "selectedNodeName");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QString::fromStdString(name)) << "the label keeps the whole name";
    // Joined with nothing between them, the lines must give the name back exactly; a dropped
    // letter, an ellipsis or an added hyphen would show up here.
    EXPECT_EQ(title->shownLines().join(QString()), QString::fromStdString(name)) << "nothing is cut";
    EXPECT_GT(title->shownLines().size(), 10);
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the card grows taller";
    // Maps the label's right edge into the viewport, so a label that is narrow enough but placed
    // too far right fails as well.
    EXPECT_LE(title->mapTo(scroll->viewport(), QPoint(title->width(), 0)).x(), scroll->viewport()->width());

    // The subscriptions card at the width the column gives it there.
    SubscriptionsCardView card;
    SubscriptionsCard::Row row;
    row.subscription.id = Uuid::random();
    row.subscription.name = std::string(80, 'W');
    SubscriptionsCard shown;
    shown.rows = {row};
    card.show(shown);
    // The page leaves the card 80 pixels less than the viewport: 380 for a viewport of 460.
    const int cardWidth = scroll->viewport()->width() - 80;
    EXPECT_LE(card.minimumSizeHint().width(), cardWidth);
    card.resize(cardWidth, card.heightForWidth(cardWidth));
    // The card is never shown, so no event would arrange its children. Activating the layout does
    // it now, before the label's lines and width are read.
    card.layout()->activate();
    auto* subscription = find<WrappedLabel>(card, "subscriptionName");
    ASSERT_NE(subscription, nullptr);
    EXPECT_EQ(subscription->shownLines().join(QString()), QString::fromStdString(row.subscription.name));
    EXPECT_GT(subscription->shownLines().size(), 1);
    EXPECT_LE(subscription->width(), cardWidth);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // A window can't be narrower than its contents' minimum, so a label refusing to wrap would
    // have pushed it beyond the 460 asked for.
    EXPECT_LE(view->width(), 460);
}

// The status line's letters begin 14 pixels below the orb's ring.
TEST_F(HomeKeyboardTest, TheStatusLineBegins14PixelsBelowTheRing) {
    auto view = homeWithANode({860, 780});
    auto* orb = view->home().findChild<PowerOrb*>();
    auto* status = find<QLabel>(*view, "connectionStatus");
    ASSERT_NE(orb, nullptr);
    // The ring is centred in the orb, so its lowest point lies half the diameter below the middle.
    // An orb 200 high with a ring of 160 has it at 100 + 80 = 180, then mapped into the view.
    const int ringBottom =
        orb->mapTo(view.get(), QPoint(0, orb->height() / 2 + PowerOrb::ringDiameter / 2)).y();
    const QFontMetrics metrics = status->fontMetrics();
    // The label's top plus the ascent is the baseline, and the tight rectangle's top is negative,
    // measured up from there. With an ascent of 15 and a top of -12 the letters begin 3 pixels
    // below the label's top. This relies on the text starting at the label's upper edge.
    const int letterTop = status->mapTo(view.get(), QPoint(0, 0)).y() + metrics.ascent() +
                          metrics.tightBoundingRect(status->text()).top();
    EXPECT_EQ(letterTop - ringBottom, 14);
}

}  // namespace
}  // namespace tavorin::testing
