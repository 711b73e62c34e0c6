// The configuration tab: its rows (a list model checked by Qt's model tester through
// inserts, removals and edits), the routing row's summary, the footer without nodes and the
// locked flag; offscreen, the rows and the three network rows driven by their identifiers.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "Kit/PageStack.h"
#include "Screens/Configuration/ConnectionListModel.h"
#include "Screens/Configuration/OnDemandView.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"
#include "Screens/Configuration/RoutingSettingsView.h"
#include "Screens/Configuration/RulesLogic.h"
#include "Screens/Configuration/RulesView.h"
#include "Screens/Configuration/SettingsRow.h"
#include "Screens/Configuration/TunnelOptionsLogic.h"
#include "Screens/Configuration/TunnelOptionsView.h"
#include "State/ClientFeatures.h"
#include "VPNControllerFixture.h"
#include "clientcore/RuleText.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Starts each test from a stored empty profile and builds the model and feature flags on request,
// so a test can store its own nodes first.
class ConfigurationTabTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        store(ProfileSnapshot());
    }
    void TearDown() override {
        // Both go before the base fixture does, because the features were built on its
        // preferences.
        model.reset();
        features.reset();
        VPNControllerTest::TearDown();
    }
    // Builds the flags from a made-up command line, then the model. A second call in the same test
    // replaces both, so references from an earlier call no longer hold.
    AppModel& makeTab(bool subscriptions = true) {
        std::vector<std::string> arguments{"tavorin", "--ui-testing"};
        if (!subscriptions) arguments.push_back("--no-subscriptions");
        features = std::make_unique<ClientFeatures>(*preferences, LaunchArguments(arguments));
        model = makeModel();
        return *model;
    }
    // Takes the vector by value: the model gets its own frozen list, and a test may go on editing
    // its copy.
    static std::shared_ptr<const std::vector<NodeProfile>> shared(std::vector<NodeProfile> nodes) {
        return std::make_shared<const std::vector<NodeProfile>>(std::move(nodes));
    }
    // Reads the default display role, the text a view would show, from the first row to the last.
    static std::vector<std::string> names(const ConnectionListModel& rows) {
        std::vector<std::string> shown;
        for (int row = 0; row < rows.rowCount(); ++row)
            shown.push_back(rows.index(row).data().toString().toStdString());
        return shown;
    }

    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AppModel> model;
};

TEST_F(ConfigurationTabTest, SummaryCountsRulesButNotTheFinalActionAndNamesTheDefaultDNS) {
    struct Case {
        std::string dns;
        std::string rules;
        std::string summary;
    };
    // An empty server gives the default label, while any other text is shown as stored, even with
    // a leading space. Two rule lines give 1 in the second case, because FINAL is not a rule, and
    // 2 in the third.
    for (const Case& c :
         std::vector<Case>{{"", "", "默认 DNS · 0 条规则"},
                           {"1.1.1.1", "DOMAIN,a.example,DIRECT\nFINAL,DIRECT", "1.1.1.1 · 1 条规则"},
                           {" tls://1.1.1.1", "GEOIP,LAN,DIRECT\nIP-CIDR,10.0.0.0/8,DIRECT",
                            " tls://1.1.1.1 · 2 条规则"}}) {
        SCOPED_TRACE(c.summary);
        ClientSettings settings;
        settings.dnsServer = c.dns;
        // Parsing puts a FINAL line into finalAction and the others into rules, which is why the
        // count can leave it out.
        const RuleText::Parsed parsed = RuleText::parse(c.rules);
        settings.rules = parsed.rules;
        settings.finalAction = parsed.finalAction;
        EXPECT_EQ(RulesLogic::routingSummary(settings), c.summary);
    }
}

TEST_F(ConfigurationTabTest, FooterOnlyWithoutNodesAndByTheSubscriptionFlag) {
    // makeTab replaces `features`: it runs before the logic is given them (argument order is
    // the compiler's choice).
    const auto footer = [&](bool subscriptions) {
        AppModel& model = makeTab(subscriptions);
        return RulesLogic(*features, model, false).footer();
    };
    EXPECT_EQ(footer(true), "在连接页面添加节点或订阅。");
    EXPECT_EQ(footer(false), "在连接页面添加节点。");
    // Storing a node takes effect at the next footer() call, which builds a new model.
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::trojan, "A")};
    store(snapshot);
    EXPECT_EQ(footer(true), std::nullopt);
}

TEST_F(ConfigurationTabTest, RowsFollowTheProfileByIdentifierWithoutAReset) {
    NodeProfile a = makeNode(ProxyKind::trojan, "Twin");
    NodeProfile b = makeNode(ProxyKind::shadowsocks, "Twin");  // same name: still its own row
    NodeProfile gateway = makeNode(ProxyKind::fortinet, "Office");
    gateway.port = 8443;
    ConnectionListModel rows;
    // In Fatal mode the tester aborts on a broken model contract, such as a row count that
    // disagrees with the announced inserts and removals.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A reset makes a view drop its selection and current row, so updates must arrive as row
    // changes instead.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);

    // Kept in a variable so that the address of its last node can be compared with what the model
    // returns.
    const auto shown = shared({a, b, gateway});
    rows.setNodes(shown);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Twin", "Twin", "Office"}));
    EXPECT_EQ(&rows.node(2), &shown->back());  // the list itself, not a copy
    EXPECT_EQ(rows.index(2).data(ConnectionListModel::DetailRole).toString(),
              "SSL-VPN (Fortinet) · vpn.example.com:8443");
    EXPECT_EQ(rows.index(1).data(Qt::AccessibleTextRole).toString(), "编辑连接 Twin");
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(rows.index(row).data(ConnectionListModel::IdentifierRole).toString(), "editConnection");
    EXPECT_EQ(rows.index(1).data(ConnectionListModel::NodeIDRole).toString().toStdString(), b.id.text());

    // A rename changes one row; an unshown field changes none, but the row's node follows.
    b.name = "Osaka";
    rows.setNodes(shared({a, b, gateway}));
    // Only row 1 differs between the two lists, so one signal is expected, and no insert or
    // removal for a node whose identifier stayed.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    // No role shows the user name, so dataChanged stays at one; yet node(0) must return the new
    // value, or an editor opened from the row would get old data.
    a.username = "later";
    rows.setNodes(shared({a, b, gateway}));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(rows.node(0).username, "later");

    // Inserted in the middle, removed, moved, emptied, refilled.
    const NodeProfile c = makeNode(ProxyKind::vless, "Seoul");
    // Each list is compared with the one before it: c goes in at row 1, then c and b leave, the
    // remaining two swap, all go, and c returns to an empty model.
    for (const std::vector<NodeProfile>& next :
         std::vector<std::vector<NodeProfile>>{{a, c, b, gateway}, {a, gateway}, {gateway, a}, {}, {c}}) {
        rows.setNodes(shared(next));
        std::vector<std::string> expected;
        for (const NodeProfile& node : next) expected.push_back(node.name);
        EXPECT_EQ(names(rows), expected);
    }
    EXPECT_EQ(resets.size(), 0);
}

// A long list is compared on a worker: the rows show the previous list until the comparison
// is taken in, then change as a short list's do; a list asked for meanwhile wins.
TEST_F(ConfigurationTabTest, ALongListIsComparedOffTheMainThread) {
    std::vector<NodeProfile> nodes;
    // Exactly backgroundFrom nodes, the count at which the list is already compared in the
    // background.
    for (std::size_t i = 0; i < ConnectionListModel::backgroundFrom; ++i)
        nodes.push_back(makeNode(ProxyKind::trojan, std::to_string(i).insert(0, 1, 'N')));
    ConnectionListModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    rows.setNodes(shared(nodes));
    // Checked before any events are processed, so the rows are still those of the empty start.
    EXPECT_EQ(rows.rowCount(), 0);
    // qWaitFor runs the event loop, which lets the finished comparison reach the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount() == static_cast<int>(nodes.size()); }));

    nodes[7].name = "Renamed";
    rows.setNodes(shared(nodes));
    // The second list has been asked for but not taken in, so the row keeps its old name.
    EXPECT_EQ(rows.index(7).data().toString(), "N7");
    nodes[7].name = "Renamed again";
    // The extra node makes the last list one longer than the one before it. The wait below goes by
    // the row count, so it cannot be satisfied by the "Renamed" list.
    nodes.push_back(makeNode(ProxyKind::socks, "Last"));
    rows.setNodes(shared(nodes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount() == static_cast<int>(nodes.size()); }));
    EXPECT_EQ(rows.index(7).data().toString(), "Renamed again");
    // Going from "N7" straight to "Renamed again" is one change; a second would mean that the
    // overtaken list had been shown in between.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 7);
}

TEST_F(ConfigurationTabTest, RowsAndTheSummaryFollowTheModel) {
    AppModel& shown = makeTab();
    RulesLogic logic(*features, shown, false);
    QSignalSpy summary(&logic, &RulesLogic::routingSummaryChanged);
    // The import finishes asynchronously, so the test waits for it before looking at the rows.
    test::waitFor(shown.importText(ssLink));
    ASSERT_EQ(logic.connections().rowCount(), 1);
    EXPECT_EQ(logic.connections().index(0).data().toString(), "SS one");
    EXPECT_EQ(logic.footer(), std::nullopt);
    // Starts from a copy of the current settings, so that just the DNS server and the rules differ
    // when saved.
    ClientSettings settings = shown.snapshot().settings;
    settings.dnsServer = "9.9.9.9";
    settings.rules = RuleText::parse("DOMAIN,a.example,DIRECT").rules;
    test::waitFor(shown.saveSettings(settings, shown.snapshot().settings));
    EXPECT_EQ(logic.routingSummary(), "9.9.9.9 · 1 条规则");
    // A lower bound, so the test does not depend on how many signals an import or a save sends.
    EXPECT_GE(summary.size(), 2);
}

TEST_F(ConfigurationTabTest, LockedAsksForNoEditor) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::trojan, "A")};
    store(snapshot);
    AppModel& shown = makeTab();
    RulesLogic logic(*features, shown, true);
    QSignalSpy added(&logic, &RulesLogic::newConnectionRequested);
    QSignalSpy edited(&logic, &RulesLogic::editConnectionRequested);
    // While locked, both requests are dropped without a signal, and neither is kept for later:
    // after unlocking, each count is one, from the new calls alone.
    logic.newConnection();
    logic.editConnection(0);
    EXPECT_EQ(added.size() + edited.size(), 0);
    logic.setLocked(false);
    logic.newConnection();
    logic.editConnection(0);
    // With one node stored, row 1 is past the end; the request is ignored, which leaves a single
    // edit signal.
    logic.editConnection(1);  // no such row
    EXPECT_EQ(added.size(), 1);
    ASSERT_EQ(edited.size(), 1);
    // The signal carries the node itself, so a receiver needs no row number, which could have
    // shifted by then.
    EXPECT_EQ(edited.at(0).at(0).value<NodeProfile>().name, "A");
}

// Adds a shown RulesView to the fixture, so that tests can click, type and move the focus as a
// user does and find widgets by object name.
class ConfigurationTabViewTest : public ConfigurationTabTest {
   protected:
    RulesView& makeView(bool locked = false, int nodes = 2) {
        ProfileSnapshot snapshot;
        snapshot.nodes = {makeNode(ProxyKind::trojan, "A"), makeNode(ProxyKind::socks, "B")};
        // Two nodes are always there and the loop adds the rest: 30 gives A, B and N2 to N29,
        // while a number below 2 still gives two.
        for (int more = 2; more < nodes; ++more)
            snapshot.nodes.push_back(makeNode(ProxyKind::trojan, "N" + std::to_string(more)));
        store(snapshot);
        AppModel& shown = makeTab();
        // The view refers to the features and the model made just before, so makeTab must come
        // first and must not run again while the view lives.
        view = std::make_unique<RulesView>(*features, shown, makeController(), locked);
        view->resize(860, 780);
        view->show();
        return *view;
    }
    // A missing widget records a failure and returns null but does not end the test. The default
    // type fits the settings rows as well, which are found both as QPushButton and as SettingsRow.
    template <typename Widget = QPushButton>
    Widget* find(const char* name) const {
        auto* found = view->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void clickRow(int row) {
        // Rows are painted by the list and are not widgets, so the click goes to the viewport at
        // the middle of the row's rectangle, which is in viewport coordinates.
        QListView& list = view->connectionList();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualRect(list.model()->index(row, 0)).center());
    }
    void TearDown() override {
        // Goes before the base TearDown, which destroys the model and the features the view uses.
        view.reset();
        ConfigurationTabTest::TearDown();
    }
    std::unique_ptr<RulesView> view;
};

TEST_F(ConfigurationTabViewTest, RowsAskForTheEditorAndNetworkRowsOpenTheirPages) {
    RulesView& tab = makeView();
    QSignalSpy added(&tab.logic(), &RulesLogic::newConnectionRequested);
    QSignalSpy edited(&tab.logic(), &RulesLogic::editConnectionRequested);
    QTest::mouseClick(find("newConnection"), Qt::LeftButton);
    clickRow(1);
    EXPECT_EQ(added.size(), 1);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<NodeProfile>().name, "B");
    // Return acts on the current row, so it is set first; the click above went to the other row,
    // and the second signal must therefore name A.
    tab.connectionList().setCurrentIndex(tab.connectionList().model()->index(0, 0));
    QTest::keyClick(&tab.connectionList(), Qt::Key_Return);
    ASSERT_EQ(edited.size(), 2);
    EXPECT_EQ(edited.at(1).at(0).value<NodeProfile>().name, "A");
    EXPECT_EQ(find<SettingsRow>("routingSettings")->detail(), "1.1.1.1 · 0 条规则");

    QTest::mouseClick(find("routingSettings"), Qt::LeftButton);
    // The depth counts pages opened above the tab, so it is 0 while the tab itself shows.
    ASSERT_EQ(tab.stack().depth(), 1);
    EXPECT_NE(qobject_cast<RoutingSettingsView*>(tab.stack().top()), nullptr);
    // A QPointer turns null when its widget is destroyed, which is how the test sees that going
    // back frees the page.
    QPointer<QWidget> page = tab.stack().top();
    QTest::mouseClick(find("backFromRoutingSettings"), Qt::LeftButton);
    // The page is deleted with deleteLater, and no event loop is running here to carry that out,
    // so the deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tab.stack().depth(), 0);
    EXPECT_FALSE(page);

    QTest::mouseClick(find("onDemandSettings"), Qt::LeftButton);
    auto* onDemand = view->findChild<OnDemandView*>();
    ASSERT_NE(onDemand, nullptr);
    // This page is a window of its own and not part of the stack. A window-modal window blocks
    // input to its parent, so it is closed before the next row is clicked.
    EXPECT_EQ(onDemand->windowModality(), Qt::WindowModal);
    onDemand->close();
    // The protection page reads the options when it opens, not when the tab was made.
    preferences->setBoolean(preferencekeys::killSwitch, true);
    QTest::mouseClick(find("tunnelOptions"), Qt::LeftButton);
    auto* options = view->findChild<TunnelOptionsView*>();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->logic().options().killSwitch);
    options->close();
}

// Tab goes from the add button through the list to the network rows, the row it reaches looks
// focused (the style draws a flat button's focus only around a text such a row lacks), and
// Return opens it.
TEST_F(ConfigurationTabViewTest, TabReachesTheNetworkRowsInOrderShowsTheFocusAndReturnOpens) {
    RulesView& tab = makeView();
    // Keyboard focus is only given within the active window, so the test waits for activation
    // before it sends keys.
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    auto* routing = find<SettingsRow>("routingSettings");
    // Taken before the row has ever had the focus, as the picture to compare with later.
    const QImage unfocused = routing->grab().toImage();
    // Fixes the starting point, so the four Tab presses below do not depend on which control had
    // the focus at first.
    find("newConnection")->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(reached,
              QStringList({"connectionList", "routingSettings", "onDemandSettings", "tunnelOptions"}));
    // The fourth Tab ended on tunnelOptions; two steps back lead over onDemandSettings to
    // routingSettings, which checks the reverse order as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), routing);
    EXPECT_TRUE(routing->grab().toImage() != unfocused) << "the focused row looks as it does without focus";
    QTest::keyClick(routing, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab.stack().depth() == 1; })) << "Return opened no page";
}

// On the DNS page Return in a field keeps the page and what was typed; Esc goes back as "‹"
// does, to the row that opened the page.
TEST_F(ConfigurationTabViewTest, ReturnKeepsTheDNSPageAndEscGoesBack) {
    RulesView& tab = makeView();
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    auto* routing = find<SettingsRow>("routingSettings");
    // Opened from the keyboard with the focus on the row, because the end of the test expects the
    // focus to return to this same row.
    routing->setFocus(Qt::TabFocusReason);
    QTest::keyClick(routing, Qt::Key_Return);
    ASSERT_EQ(tab.stack().depth(), 1);
    auto* dns = find<QLineEdit>("dnsServer");
    dns->setFocus(Qt::TabFocusReason);
    // Selecting everything makes the typed text replace the old server instead of being added to
    // it.
    dns->selectAll();
    QTest::keyClicks(dns, "1.1.1.1");
    // A QLineEdit lets Return travel on to its parents, where a default button or the page could
    // act on it; the page must stay open.
    QTest::keyClick(dns, Qt::Key_Return);
    EXPECT_EQ(tab.stack().depth(), 1);
    EXPECT_EQ(dns->text(), "1.1.1.1");
    QTest::keyClick(dns, Qt::Key_Escape);
    EXPECT_EQ(tab.stack().depth(), 0);
    // Losing the focus on the way back would leave keyboard users without their place in the tab.
    EXPECT_EQ(QApplication::focusWidget(), routing);
}

// The text boxes of the pages take no tab characters: Tab leaves them for the next control.
TEST_F(ConfigurationTabViewTest, TabLeavesThePagesTextBoxes) {
    RulesView& tab = makeView();
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    QTest::mouseClick(find("routingSettings"), Qt::LeftButton);
    QTest::mouseClick(find("onDemandSettings"), Qt::LeftButton);
    auto* onDemand = view->findChild<OnDemandView*>();
    ASSERT_NE(onDemand, nullptr);
    // One box sits on the stacked routing page and the other in the on-demand window, so both are
    // opened first and each box activates its own window before taking the focus.
    for (const char* name : {"rulesEditor", "trustedSSIDs"}) {
        auto* box = find<QPlainTextEdit>(name);
        ASSERT_NE(box, nullptr);
        box->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box->window()));
        box->setFocus(Qt::TabFocusReason);
        // Two things are checked: an unchanged text shows that no tab character went in, and the
        // lost focus shows that the key was not simply swallowed.
        const QString text = box->toPlainText();
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(box->toPlainText(), text) << name;
        EXPECT_FALSE(box->hasFocus()) << name;
    }
    onDemand->close();
}

TEST_F(ConfigurationTabViewTest, LockedDisablesEveryRowButListsThemAllAndReachesTheOpenPage) {
    RulesView& tab = makeView();
    // Opened before locking, to check that setLocked also reaches a page that already exists.
    QTest::mouseClick(find("routingSettings"), Qt::LeftButton);
    auto* routing = qobject_cast<RoutingSettingsView*>(tab.stack().top());
    ASSERT_NE(routing, nullptr);
    tab.setLocked(true);
    EXPECT_TRUE(routing->logic().locked());
    EXPECT_FALSE(find("saveSettings")->isEnabled());
    // Going back still works while locked; the depth of 0 checked below depends on it.
    QTest::mouseClick(find("backFromRoutingSettings"), Qt::LeftButton);

    QSignalSpy edited(&tab.logic(), &RulesLogic::editConnectionRequested);
    EXPECT_EQ(tab.connectionList().model()->rowCount(), 2);
    for (const char* name : {"newConnection", "routingSettings", "onDemandSettings", "tunnelOptions"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(find(name)->isEnabled());
    }
    EXPECT_FALSE(tab.connectionList().isEnabled());
    // Clicks on the disabled list and row must have no effect: no edit signal and no new page.
    clickRow(0);
    QTest::mouseClick(find("routingSettings"), Qt::LeftButton);
    EXPECT_EQ(edited.size(), 0);
    EXPECT_EQ(tab.stack().depth(), 0);
    tab.setLocked(false);
    EXPECT_TRUE(find("newConnection")->isEnabled());
}

// One form: the list is as tall as all its rows, the page scrolls (the wheel over the card
// too, and the arrows bring their row into view), and only the row under the pointer is lit.
TEST_F(ConfigurationTabViewTest, TheListIsPartOfTheScrollingPageAndOnlyTheHoveredRowIsLit) {
    // Thirty rows do not fit into the view's 780 pixels, so the page has something to scroll.
    RulesView& tab = makeView(false, 30);
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    QListView& list = tab.connectionList();
    ASSERT_EQ(list.model()->rowCount(), 30);
    // Layout requests are posted events; they are delivered now so that the sizes measured below
    // are final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A maximum of 0 means that the list has nothing to scroll within itself, so all scrolling is
    // left to the page.
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 0) << "the list scrolls on its own";
    EXPECT_GE(list.viewport()->height(), list.visualRect(list.model()->index(29, 0)).bottom());
    auto* page = tab.findChild<QScrollArea*>();
    ASSERT_NE(page, nullptr);
    QScrollBar* pageBar = page->verticalScrollBar();
    // Without this, the wheel and arrow checks below could not show any movement.
    ASSERT_GT(pageBar->maximum(), 0);

    // The wheel as the desktop sends it: to the window, at the pointer, over the card's rows.
    const QPoint inWindow = list.viewport()->mapTo(&tab, list.visualRect(list.model()->index(1, 0)).center());
    // An angle delta of -120 is one notch of a common wheel, turned to scroll down.
    QWheelEvent wheel(inWindow, tab.mapToGlobal(inWindow), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent would clear the spontaneous flag, so the event is marked here and handed straight
    // to notify.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(tab.windowHandle(), &wheel);  // as QTest delivers its input: spontaneous stays
    EXPECT_GT(pageBar->value(), 0) << "the wheel over the card moved nothing";

    // Back to the top, so that the wheel's scrolling cannot help the arrow keys.
    pageBar->setValue(0);
    list.setFocus(Qt::TabFocusReason);
    list.setCurrentIndex(list.model()->index(0, 0));
    // Twenty presses from row 0 end on row 20, which starts out below the visible part of the
    // page.
    for (int step = 0; step < 20; ++step) QTest::keyClick(&list, Qt::Key_Down);
    QCoreApplication::sendPostedEvents();  // what the presses left for the next turn
    ASSERT_EQ(list.currentIndex().row(), 20);
    const QRect reached = list.visualRect(list.currentIndex());
    // The row's rectangle is moved into the coordinates of the page's viewport. It has to lie
    // inside completely; a row cut off at the edge fails.
    const QRect inPage(list.viewport()->mapTo(page->viewport(), reached.topLeft()), reached.size());
    EXPECT_TRUE(page->viewport()->rect().contains(inPage)) << inPage.y();

    // The current row (the keyboard's, ringed while the list has the focus) is not lit when the
    // pointer lights another.
    pageBar->setValue(0);
    // Takes the focus off the list, so that the ring around the current row does not alter the
    // pictures compared below.
    find("newConnection")->setFocus(Qt::MouseFocusReason);
    // Grabs one row's rectangle, so a change in another row cannot affect the comparison.
    const auto rowImage = [&](int row) {
        return list.viewport()->grab(list.visualRect(list.model()->index(row, 0))).toImage();
    };
    // Both reference pictures are taken without a current row, so they show plain rows.
    list.setCurrentIndex({});
    const QImage first = rowImage(0);
    const QImage second = rowImage(1);
    list.setCurrentIndex(list.model()->index(0, 0));
    EXPECT_EQ(rowImage(0), first) << "the current row is lit without the pointer";
    QTest::mouseMove(list.viewport(), list.visualRect(list.model()->index(1, 0)).center());
    // The highlight may be painted later, so the test waits until row 1 looks different; only then
    // does an unchanged row 0 show that a single row is lit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowImage(1) != second; })) << "the hovered row is not lit";
    EXPECT_EQ(rowImage(0), first) << "the current row is lit too";
}

}  // namespace
}  // namespace tavorin::testing
