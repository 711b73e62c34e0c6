// The node picker sheet offscreen: rows clicked where the delegate draws their parts, the
// header's test button and order menu, "完成", the Delete key, the group page, and latency
// results repainting the rows in sight, or only their pills.
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QHostAddress>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "AppModelFixture.h"
#include "FakePickerLatency.h"
#include "Kit/KitLook.h"
#include "Platform/FakeClock.h"
#include "Shell/Picker/NodePickerDelegate.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "Shell/Picker/NodePickerView.h"
#include "Shell/Picker/ProberLatency.h"
#include "State/ClientFeatures.h"
#include "support/RepaintRecorder.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Part = NodePickerDelegate::Part;

// Waits until `widget` has painted in full: whatever was waiting to be laid out or drawn has
// been by then.
bool paintedInFull(QWidget& widget) {
    const test::RepaintRecorder recorder(*widget.window());
    widget.update();
    return QTest::qWaitFor([&] { return recorder.painted().contains(recorder.area(widget)); }, 2'000);
}

// Collects what one widget repaints, in the widget's own coordinates (a list viewport's: the
// rows' visual rectangles).
class WidgetPaints final : public QObject {
   public:
    WidgetPaints(QWidget& widget, QRegion& into) : into_(into) { widget.installEventFilter(this); }

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) into_ += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

   private:
    QRegion& into_;
};

class NodePickerViewTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        a = makeNode(ProxyKind::socks, "A");
        b = makeNode(ProxyKind::trojan, "B");
        ProfileSnapshot snapshot;
        snapshot.nodes = {a, b};
        ProxyGroup manual;
        manual.id = Uuid::random();
        manual.name = "Manual";
        manual.nodeIDs = {a.id};
        snapshot.groups = {manual};
        store(snapshot);
        model = makeModel();
        auto owned = std::make_unique<FakePickerLatency>();
        latency = owned.get();
        window.resize(860, 780);
        window.show();
        sheet = std::make_unique<NodePickerView>(*model, *features, std::move(owned), false,
                                                 NodePickerPages{}, &window);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        ASSERT_TRUE(paintedInFull(*sheet));
    }

    // Clicks a part of the row of this node (or of the row at `row`).
    void click(int row, Part part) {
        const QModelIndex index = sheet->listModel().index(row);
        sheet->list().scrollTo(index);
        const QRect rect = sheet->delegate().partRect(index, sheet->list().visualRect(index), part);
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(sheet->list().viewport(), Qt::LeftButton, {}, rect.center());
    }

    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    NodeProfile a, b;
    std::unique_ptr<AppModel> model;
    FakePickerLatency* latency = nullptr;
    QWidget window;
    std::unique_ptr<NodePickerView> sheet;
};

TEST_F(NodePickerViewTest, clickingANodeRowChoosesItAndCloses) {
    click(sheet->listModel().rowOfNode(b.id), Part::choice);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(model->snapshot().selectedID, b.id);
}

TEST_F(NodePickerViewTest, doneClosesWithoutChangingTheChoice) {
    const auto before = model->snapshot().selectedID;
    QTest::mouseClick(sheet->findChild<QPushButton*>("doneNodes"), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(model->snapshot().selectedID, before);
}

TEST_F(NodePickerViewTest, testButtonRunsAndTheOrderMenuAppearsAfterward) {
    auto* test = sheet->findChild<QPushButton*>("testLatency");
    auto* order = sheet->findChild<QToolButton*>("nodeOrder");
    ASSERT_NE(test, nullptr);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(test->text(), "全部测速");
    EXPECT_FALSE(order->isVisibleTo(sheet.get()));
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_EQ(latency->tested.size(), 1u);
    EXPECT_EQ(test->text(), "测速中");
    EXPECT_FALSE(test->isEnabled());
    latency->set(a.id, NodeLatencyResult::ms(300));
    latency->set(b.id, NodeLatencyResult::ms(30));
    latency->finish();
    EXPECT_TRUE(test->isEnabled());
    EXPECT_TRUE(order->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->listModel().rowOfNode(b.id) + 1, sheet->listModel().rowOfNode(a.id)) << "fastest first";

    const QList<QAction*> choices = order->menu()->actions();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0]->text(), "添加顺序");
    EXPECT_EQ(choices[1]->text(), "延迟从低到高");
    EXPECT_TRUE(choices[1]->isChecked());
    choices[0]->trigger();
    EXPECT_TRUE(sheet->logic().orderChosen());
    EXPECT_EQ(sheet->listModel().rowOfNode(a.id) + 1, sheet->listModel().rowOfNode(b.id));
}

TEST_F(NodePickerViewTest, deleteKeyRemovesTheCurrentNodeRow) {
    const int row = sheet->listModel().rowOfNode(a.id);
    sheet->list().setCurrentIndex(sheet->listModel().index(row));
    QTest::keyClick(&sheet->list(), Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return model->snapshot().nodes.size() == 1u; }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(model->snapshot().nodes[0].id, b.id);
}

TEST_F(NodePickerViewTest, theGroupPageIsPushedAndLeftAgain) {
    int groupRow = -1;
    for (int row = 0; row < sheet->listModel().rowCount(); ++row)
        if (sheet->listModel().kind(row) == NodePickerListModel::RowKind::group) groupRow = row;
    ASSERT_GE(groupRow, 0);
    click(groupRow, Part::pageButton);
    auto* back = sheet->findChild<QPushButton*>("backToNodes");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(sheet->list().isVisible());
}

// Where the keyboard is: a control's name, or the list's current row and its focused button.
std::string focusStop(NodePickerView& sheet) {
    QWidget* focused = QApplication::focusWidget();
    if (focused != &sheet.list()) return focused ? focused->objectName().toStdString() : "nothing";
    const QModelIndex row = sheet.list().currentIndex();
    static const std::map<Part, std::string> parts{{Part::none, ""},
                                                   {Part::editButton, " edit"},
                                                   {Part::deleteButton, " bin"},
                                                   {Part::pageButton, " page"}};
    return "row " + row.data().toString().toStdString() + parts.at(sheet.delegate().focusedPart(row));
}

// The keyboard: Tab in reading order, the node rows after the controls on the list's rows and
// before "完成", Shift+Tab back the same way; the arrow keys over the rows that choose, Return
// chooses the focused row (and only that), Esc closes.
TEST_F(NodePickerViewTest, tabVisitsTheSheetInReadingOrder) {
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    EXPECT_EQ(focusStop(*sheet), "nodeSearch") << "the sheet opens on its search";
    const auto walk = [&](Qt::Key key) {
        std::vector<std::string> visited;
        for (int step = 0; step < 9; ++step) {
            QTest::keyClick(QApplication::focusWidget(), key);
            visited.push_back(focusStop(*sheet));
        }
        return visited;
    };
    // The order button is hidden before a test, so Tab passes over it.
    EXPECT_EQ(walk(Qt::Key_Tab),
              (std::vector<std::string>{"row 自动选最快", "newGroup", "testLatency", "row A", "row A bin",
                                        "row A edit", "doneNodes", "nodeSearch", "row A"}));
    sheet->findChild<QLineEdit*>("nodeSearch")->setFocus(Qt::TabFocusReason);
    // Back into the groups' rows at the last one in sight, on its page button.
    EXPECT_EQ(walk(Qt::Key_Backtab),
              (std::vector<std::string>{"doneNodes", "row A edit", "row A bin", "row A", "testLatency",
                                        "newGroup", "row Manual page", "row Manual", "nodeSearch"}));
}

TEST_F(NodePickerViewTest, everyTabStopShowsItsFocus) {
    KitLook::apply(*qApp);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    sheet->setAttribute(Qt::WA_KeyboardFocusChange);  // the user has moved the focus by keyboard
    QWidget* stops[] = {sheet->findChild<QPushButton*>("doneNodes"),
                        sheet->findChild<QLineEdit*>("nodeSearch"), &sheet->list(),
                        sheet->findChild<QPushButton*>("newGroup"),
                        sheet->findChild<QPushButton*>("testLatency")};
    for (QWidget* stop : stops) {
        ASSERT_NE(stop, nullptr);
        QWidget* other = stop == stops[0] ? stops[1] : stops[0];
        other->setFocus(Qt::TabFocusReason);
        const QImage plain = stop->grab().toImage();
        stop->setFocus(Qt::TabFocusReason);
        EXPECT_NE(stop->grab().toImage(), plain) << stop->objectName().toStdString();
    }
}

// The header's capsule buttons show the keyboard focus as the kit's ring on the capsule's
// outline: only pixels on the capsule's edge change, none inside it.
TEST_F(NodePickerViewTest, theHeadersCapsulesShowTheFocusOnTheirOutline) {
    KitLook::apply(*qApp);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    sheet->setAttribute(Qt::WA_KeyboardFocusChange);
    latency->test(model->snapshot().nodes);
    latency->set(a.id, NodeLatencyResult::ms(40));
    latency->finish();
    auto* search = sheet->findChild<QLineEdit*>("nodeSearch");
    for (QWidget* capsule : std::initializer_list<QWidget*>{sheet->findChild<QPushButton*>("testLatency"),
                                                            sheet->findChild<QToolButton*>("nodeOrder")}) {
        ASSERT_NE(capsule, nullptr);
        ASSERT_TRUE(capsule->isVisible());
        search->setFocus(Qt::TabFocusReason);
        const QImage plain = capsule->grab().toImage();
        capsule->setFocus(Qt::TabFocusReason);
        const QImage ringed = capsule->grab().toImage();
        ASSERT_EQ(plain.size(), ringed.size());
        const QRectF inner = QRectF(capsule->rect()).adjusted(4, 4, -4, -4);
        QPainterPath inside;
        inside.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        int changed = 0;
        int changedInside = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != ringed.pixel(x, y)) {
                    ++changed;
                    if (inside.contains(QPointF(x + 0.5, y + 0.5))) ++changedInside;
                }
        const std::string name = capsule->objectName().toStdString();
        EXPECT_GT(changed, 2 * capsule->width()) << name << ": a ring all round";
        EXPECT_EQ(changedInside, 0) << name;
    }
}

TEST_F(NodePickerViewTest, arrowsMoveOverChoosableRowsAndReturnChooses) {
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    auto* search = sheet->findChild<QLineEdit*>("nodeSearch");
    QTest::keyClick(search, Qt::Key_Down);
    QListView& list = sheet->list();
    ASSERT_TRUE(list.hasFocus());
    using RowKind = NodePickerListModel::RowKind;
    std::vector<RowKind> kinds;
    for (int step = 0; step < 4; ++step) {
        kinds.push_back(sheet->listModel().kind(list.currentIndex().row()));
        QTest::keyClick(&list, Qt::Key_Down);
    }
    // Headers, the new-group row and the note are passed over.
    EXPECT_EQ(kinds, (std::vector<RowKind>{RowKind::fastest, RowKind::group, RowKind::node, RowKind::node}));
    EXPECT_EQ(list.currentIndex().row(), sheet->listModel().rowOfNode(b.id)) << "the last node stays current";

    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(model->snapshot().selectedID, b.id);
}

TEST_F(NodePickerViewTest, thePointerOverANodeRowShowsItsDeleteButton) {
    QListView& list = sheet->list();
    const QModelIndex node = sheet->listModel().index(sheet->listModel().rowOfNode(a.id));
    const QRect row = list.visualRect(node);
    const auto rowImage = [&] { return list.viewport()->grab(row).toImage(); };
    // The offscreen platform moves no pointer of its own.
    const auto moveTo = [&](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, list.viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
    };
    const QImage plain = rowImage();
    moveTo(row.center());
    EXPECT_NE(rowImage(), plain);
    moveTo(list.visualRect(sheet->listModel().index(0)).center());
    EXPECT_EQ(rowImage(), plain) << "gone with the pointer";
}

// The pointer leaves a row while the row's menu is open, which holds the pointer's events:
// once the menu closes the bin goes with the pointer.
TEST_F(NodePickerViewTest, theBinGoesWhenThePointerLeftTheRowWhileItsMenuWasOpen) {
    QListView& list = sheet->list();
    const QModelIndex node = sheet->listModel().index(sheet->listModel().rowOfNode(a.id));
    const QRect row = list.visualRect(node);
    const auto rowImage = [&] { return list.viewport()->grab(row).toImage(); };
    const QImage plain = rowImage();
    QCursor::setPos(list.viewport()->mapToGlobal(row.center()));
    QMouseEvent move(QEvent::MouseMove, row.center(), list.viewport()->mapToGlobal(row.center()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    ASSERT_NE(rowImage(), plain) << "the bin shows under the pointer";
    bool closed = false;
    QTimer::singleShot(0, sheet.get(), [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QCursor::setPos(list.viewport()->mapToGlobal(QPoint(list.viewport()->width() / 2, 2)));
        menu->close();
        closed = true;
    });
    Q_EMIT list.customContextMenuRequested(row.center());
    ASSERT_TRUE(closed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowImage() == plain; }, 2'000));
}

// The bin shown under the pointer deletes the row's node, as the menu's "删除" does: the sheet
// stays open and the choice stays as it was.
TEST_F(NodePickerViewTest, clickingTheBinDeletesTheNode) {
    QListView& list = sheet->list();
    const auto before = model->snapshot().selectedID;
    const QModelIndex node = sheet->listModel().index(sheet->listModel().rowOfNode(b.id));
    const QRect row = list.visualRect(node);
    QMouseEvent move(QEvent::MouseMove, row.center(), list.viewport()->mapToGlobal(row.center()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    const QPoint bin = sheet->delegate().partRect(node, row, Part::deleteButton).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, bin);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return model->snapshot().nodes.size() == 1u; }));
    EXPECT_EQ(model->snapshot().nodes[0].id, a.id);
    EXPECT_EQ(model->snapshot().selectedID, before);
}

// Assistive tools find each row where it is drawn.
TEST_F(NodePickerViewTest, assistiveToolsFindTheRowsWhereTheyAreDrawn) {
    QListView& list = sheet->list();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(face, nullptr);
    for (const int row : {0, sheet->listModel().rowOfNode(a.id), sheet->listModel().rowOfNode(b.id)}) {
        QAccessibleInterface* cell = face->child(row);
        ASSERT_NE(cell, nullptr);
        const QRect drawn = list.visualRect(sheet->listModel().index(row));
        EXPECT_EQ(cell->rect(), QRect(list.viewport()->mapToGlobal(drawn.topLeft()), drawn.size())) << row;
        QAccessibleInterface* found = face->childAt(cell->rect().center().x(), cell->rect().center().y());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(face->indexOfChild(found), row);
    }
}

// A row's buttons are Tab stops: Tab goes from the current row into its buttons in reading
// order and on to the next control, Shift+Tab back; the focused button shows its ring and
// Return presses it.
TEST_F(NodePickerViewTest, tabReachesTheCurrentRowsButtonsAndReturnPressesThem) {
    KitLook::apply(*qApp);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    sheet->setAttribute(Qt::WA_KeyboardFocusChange);
    QListView& list = sheet->list();
    NodePickerDelegate& delegate = sheet->delegate();
    const QModelIndex node = sheet->listModel().index(sheet->listModel().rowOfNode(a.id));
    list.setFocus(Qt::TabFocusReason);
    list.setCurrentIndex(node);
    const auto rowImage = [&] { return list.viewport()->grab(list.visualRect(node)).toImage(); };
    const QImage onRow = rowImage();

    QTest::keyClick(&list, Qt::Key_Tab);
    EXPECT_EQ(delegate.focusedPart(node), Part::deleteButton);
    const QImage onDelete = rowImage();
    EXPECT_NE(onDelete, onRow) << "the delete button shows, with its ring";
    QTest::keyClick(&list, Qt::Key_Tab);
    EXPECT_EQ(delegate.focusedPart(node), Part::editButton);
    EXPECT_NE(rowImage(), onDelete);
    EXPECT_TRUE(list.hasFocus());
    QTest::keyClick(&list, Qt::Key_Backtab);
    QTest::keyClick(&list, Qt::Key_Backtab);
    EXPECT_EQ(delegate.focusedPart(node), Part::none);
    EXPECT_EQ(rowImage(), onRow);
    QTest::keyClick(&list, Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "doneNodes") << "past the last button, on";
    EXPECT_EQ(delegate.focusedPart(node), Part::none);

    list.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&list, Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Down);  // another row starts at the row itself
    EXPECT_EQ(delegate.focusedPart(list.currentIndex()), Part::none);
    list.setCurrentIndex(node);
    QTest::keyClick(&list, Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "the edit button, not the row's choice";
    EXPECT_NE(model->snapshot().selectedID, a.id);
    auto* editor = sheet->findChild<QPushButton*>("closePlaceholder");
    ASSERT_NE(editor, nullptr) << "the node's editor opened";
    editor->click();

    int groupRow = -1;
    for (int row = 0; row < sheet->listModel().rowCount(); ++row)
        if (sheet->listModel().kind(row) == NodePickerListModel::RowKind::group) groupRow = row;
    list.setFocus(Qt::TabFocusReason);
    list.setCurrentIndex(sheet->listModel().index(groupRow));
    QTest::keyClick(&list, Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_NE(sheet->findChild<QPushButton*>("backToNodes"), nullptr) << "the group's page button";
}

TEST_F(NodePickerViewTest, returnNeverClosesWithoutChoosing) {
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    const auto before = model->snapshot().selectedID;
    auto* search = sheet->findChild<QLineEdit*>("nodeSearch");
    // A button that had the focus stays the dialog's default when the focus left it for a
    // popup (the order menu, a context menu) and came back elsewhere.
    for (const char* button : {"doneNodes", "newGroup", "testLatency"}) {
        sheet->findChild<QPushButton*>(button)->setFocus(Qt::TabFocusReason);
        search->setFocus(Qt::PopupFocusReason);
        QTest::keyClick(search, Qt::Key_Return);
        QTest::keyClick(search, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(sheet->isVisible()) << button;
    }
    EXPECT_EQ(model->snapshot().selectedID, before);
    EXPECT_TRUE(latency->tested.empty());
}

TEST_F(NodePickerViewTest, escapeCloses) {
    QTest::keyClick(&sheet->list(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(NodePickerViewTest, whileTestingTheButtonTurnsAnArcAndTheOrderButtonNamesTheOrder) {
    auto* test = sheet->findChild<QPushButton*>("testLatency");
    auto* order = sheet->findChild<QToolButton*>("nodeOrder");
    const qint64 idleIcon = test->icon().cacheKey();
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_NE(test->icon().cacheKey(), idleIcon);
    EXPECT_FALSE(test->icon().isNull()) << "a progress indicator beside 测速中";

    // A step of the arc repaints the icon's square alone, and all of what changed. The arc may
    // step again between a repaint and the grab after it, and the repaint of that step comes
    // after the grab: the watch goes on until a repaint brings a frame not grabbed yet.
    QRegion painted;
    const WidgetPaints watch(*test, painted);
    const auto grab = [&] {
        const QRegion asked = painted;  // a grab paints the whole button itself
        QImage image = test->grab().toImage();
        painted = asked;
        return image;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.isEmpty(); }, 2'000)) << "the new text painted";
    const QImage before = grab();
    painted = QRegion();
    QImage after;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.isEmpty() && (after = grab()) != before; }, 2'000))
        << "the arc turned";
    const qreal scale = after.devicePixelRatio();
    QRegion changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed += QRect(QPointF(x / scale, y / scale).toPoint(), QSize(1, 1));
    EXPECT_TRUE((changed - painted).isEmpty());
    EXPECT_LT(painted.boundingRect().width(), test->width() / 2);
    latency->set(a.id, NodeLatencyResult::ms(30));
    latency->finish();
    EXPECT_FALSE(test->icon().isNull());
    EXPECT_EQ(order->text(), "延迟从低到高");
    EXPECT_EQ(order->accessibleName(), "排序");
    order->menu()->actions()[0]->trigger();
    EXPECT_EQ(order->text(), "添加顺序");
}

// A latency result repaints its row where the row is in sight, and asks no repaint of a
// list whose changed rows are all out of sight.
class NodePickerLongList : public AppModelTest {
   protected:
    // Nodes named N0, N1, ... in profile order.
    static ProfileSnapshot numberedNodes(int count) {
        ProfileSnapshot snapshot;
        for (int i = 0; i < count; ++i)
            snapshot.nodes.push_back(makeNode(ProxyKind::socks, std::string("N").append(std::to_string(i))));
        return snapshot;
    }

    // The sheet over the stored nodes, shown at its usual size, with a prober the test steers.
    bool showSheet(const ProfileSnapshot& snapshot) {
        store(snapshot);
        model_ = makeModel();
        features_.emplace(flags_, LaunchArguments({"tavorin"}));
        auto owned = std::make_unique<FakePickerLatency>();
        latency_ = owned.get();
        sheet_.emplace(*model_, *features_, std::move(owned), false);
        sheet_->resize(540, 640);
        sheet_->show();
        return QTest::qWaitForWindowExposed(&*sheet_);
    }

    std::unique_ptr<AppModel> model_;
    InMemoryPreferences flags_;
    std::optional<ClientFeatures> features_;
    FakePickerLatency* latency_ = nullptr;
    std::optional<NodePickerView> sheet_;
};

TEST_F(NodePickerLongList, resultsRepaintTheirRowsInSightOnly) {
    const ProfileSnapshot snapshot = numberedNodes(200);
    ASSERT_TRUE(showSheet(snapshot));
    NodePickerView& sheet = *sheet_;
    FakePickerLatency& latency = *latency_;
    NodePickerListModel& list = sheet.listModel();
    QListView& view = sheet.list();
    latency.test(snapshot.nodes);
    list.flushLatency();
    const QModelIndex shown = list.index(list.rowOfNode(snapshot.nodes[40].id));
    view.scrollTo(shown, QAbstractItemView::PositionAtCenter);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.viewport()->rect().contains(view.visualRect(shown)); }, 2'000));
    ASSERT_TRUE(paintedInFull(*view.viewport()));
    const QRect row = view.visualRect(shown);

    QRegion painted;
    const WidgetPaints watch(*view.viewport(), painted);

    // Far rows on both sides of the rows in sight, and one of them.
    latency.set(snapshot.nodes[2].id, NodeLatencyResult::ms(5));
    latency.set(snapshot.nodes[199].id, NodeLatencyResult::ms(9));
    latency.set(snapshot.nodes[40].id, NodeLatencyResult::ms(42));
    list.flushLatency();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.contains(row.center()); }, 2'000))
        << "the row in sight shows its new pill";

    painted = QRegion();
    latency.set(snapshot.nodes[2].id, NodeLatencyResult::ms(6));
    latency.set(snapshot.nodes[199].id, NodeLatencyResult::ms(8));
    list.flushLatency();
    QTest::qWait(50);
    EXPECT_TRUE(painted.isEmpty());
    EXPECT_EQ(list.index(list.rowOfNode(snapshot.nodes[199].id)).data(NodePickerListModel::LatencyTextRole),
              "8 ms");
}

// Tab lands where the user looks: into a list scrolled down, on the first row in sight (not
// on the top row, out of sight), and on to the row's buttons and "完成"; Shift+Tab comes back
// to them and on to the controls on the list's own rows, which scroll into sight as it reaches
// them, and Tab brings the current row back.
TEST_F(NodePickerLongList, tabLandsInSightAndBringsTheListsControlsIntoSight) {
    ASSERT_TRUE(showSheet(numberedNodes(200)));
    NodePickerView& sheet = *sheet_;
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QListView& view = sheet.list();
    const auto inSight = [&](const QRect& rect) { return view.viewport()->rect().contains(rect); };
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QTest::keyClick(sheet.findChild<QLineEdit*>("nodeSearch"), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &view);
    const QModelIndex current = view.currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(sheet.listModel().kind(current.row()), NodePickerListModel::RowKind::node);
    EXPECT_TRUE(inSight(view.visualRect(current)));
    EXPECT_FALSE(inSight(view.visualRect(view.model()->index(current.row() - 1, 0)))) << "the first in sight";

    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(sheet.delegate().focusedPart(current), Part::deleteButton);
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "doneNodes");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), &view);
    EXPECT_EQ(view.currentIndex(), current);
    EXPECT_EQ(sheet.delegate().focusedPart(current), Part::editButton);
    for (int step = 0; step < 3; ++step) QTest::keyClick(&view, Qt::Key_Backtab);
    auto* test = sheet.findChild<QPushButton*>("testLatency");
    ASSERT_EQ(QApplication::focusWidget(), test);
    EXPECT_TRUE(inSight(QRect(test->mapTo(view.viewport(), QPoint(0, 0)), test->size())));
    QTest::keyClick(test, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &view);
    EXPECT_EQ(view.currentIndex(), current);
    EXPECT_TRUE(inSight(view.visualRect(current)));
}

// In latency order a new order repaints only the rows in sight that moved, while rows in sight
// that took a result at their place show it; rows of both heights stack without gaps.
TEST_F(NodePickerLongList, aNewOrderRepaintsOnlyTheRowsThatMoved) {
    ProfileSnapshot snapshot = numberedNodes(200);
    for (int i = 4; i < 200; i += 5)
        snapshot.nodes[i].via = snapshot.nodes[0].id;  // taller rows with a chain line
    ASSERT_TRUE(showSheet(snapshot));
    NodePickerView& sheet = *sheet_;
    FakePickerLatency& latency = *latency_;
    NodePickerListModel& list = sheet.listModel();
    QListView& view = sheet.list();
    latency.test(snapshot.nodes);
    for (int i = 0; i < 200; ++i) latency.set(snapshot.nodes[i].id, NodeLatencyResult::ms(100 + 2 * i));
    sheet.logic().chooseOrder(NodeListFilter::Order::latency);
    list.flushLatency();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.filtering(); }, 5'000));
    const auto rowOf = [&](int node) { return list.index(list.rowOfNode(snapshot.nodes[node].id)); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.viewport()->rect().contains(view.visualRect(rowOf(1))); }, 2'000));
    ASSERT_TRUE(paintedInFull(*view.viewport()));
    const QRect first = view.visualRect(rowOf(0));
    const QRect second = view.visualRect(rowOf(1));

    QRegion painted;
    const WidgetPaints watch(*view.viewport(), painted);

    // The first row keeps its place with a new time, a row far out of sight moves.
    latency.set(snapshot.nodes[0].id, NodeLatencyResult::ms(99));
    latency.set(snapshot.nodes[150].id, NodeLatencyResult::ms(321));
    list.flushLatency();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.contains(first.center()); }, 2'000))
        << "the first row shows its new pill";
    EXPECT_EQ(list.rowOfNode(snapshot.nodes[150].id), list.rowOfNode(snapshot.nodes[110].id) + 1);
    EXPECT_FALSE(painted.intersects(second)) << "rows that kept their place and pill stay";

    // A taller row moves to the top: every row in sight below it moves down by its height.
    painted = QRegion();
    latency.set(snapshot.nodes[199].id, NodeLatencyResult::ms(1));
    list.flushLatency();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.contains(second.center()); }, 2'000));
    EXPECT_EQ(view.visualRect(rowOf(199)).top(), first.top());
    for (int row = list.rowOfNode(snapshot.nodes[199].id); row + 1 < list.rowCount(); ++row) {
        const QRect rect = view.visualRect(list.index(row));
        if (rect.top() > view.viewport()->height()) break;
        EXPECT_EQ(rect.height(), sheet.delegate().rowHeight(row)) << row;
        EXPECT_EQ(view.visualRect(list.index(row + 1)).top(), rect.bottom() + 1) << row;
        EXPECT_EQ(view.indexAt(rect.center()).row(), row);
    }
    EXPECT_EQ(view.visualRect(rowOf(199)).height(), view.visualRect(rowOf(0)).height() + 20);

    // Taller and shorter rows trade places far below the rows in sight: every row, in sight or
    // not, still starts where the one before it ends.
    for (int i = 0; i < 200; i += 3) latency.set(snapshot.nodes[i].id, NodeLatencyResult::ms(500 - i));
    list.flushLatency();
    const auto controlsCoverTheirRows = [&] {
        for (int row = 0; row < list.rowCount(); ++row)
            if (const QWidget* controls = view.indexWidget(list.index(row));
                controls && controls->geometry() != view.visualRect(list.index(row)))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(controlsCoverTheirRows, 2'000));
    for (int row = 0; row + 1 < list.rowCount(); ++row) {
        if (const QWidget* controls = view.indexWidget(list.index(row))) {
            EXPECT_EQ(controls->geometry(), view.visualRect(list.index(row))) << "controls cover their row";
        }
        ASSERT_EQ(view.visualRect(list.index(row)).height(), sheet.delegate().rowHeight(row)) << row;
        ASSERT_EQ(view.visualRect(list.index(row + 1)).top(), view.visualRect(list.index(row)).bottom() + 1)
            << row;
    }
}

// A new node list while the list is scrolled down: a node in sight that gains a chain line
// grows and the rows in sight repaint, one chosen repaints; a node in sight deleted takes its row away, the
// rows below move up with their heights, the scroll position stays.
TEST_F(NodePickerLongList, aChangedNodeListRepaintsAndMeasuresTheRowsInSight) {
    const ProfileSnapshot snapshot = numberedNodes(200);
    ASSERT_TRUE(showSheet(snapshot));
    NodePickerView& sheet = *sheet_;
    NodePickerListModel& list = sheet.listModel();
    QListView& view = sheet.list();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    ASSERT_TRUE(paintedInFull(*view.viewport()));
    const int scrolled = view.verticalScrollBar()->value();
    const int firstInSight = view.indexAt(QPoint(0, 0)).row();
    const auto nodeAt = [&](int row) { return list.node(row)->id; };
    const clientcore::Uuid chained = nodeAt(firstInSight + 2);
    const auto rowsStack = [&] {
        for (int row = firstInSight; row + 1 < list.rowCount(); ++row) {
            const QRect rect = view.visualRect(list.index(row));
            if (rect.top() > view.viewport()->height()) break;
            if (rect.height() != sheet.delegate().rowHeight(row) ||
                view.visualRect(list.index(row + 1)).top() != rect.bottom() + 1)
                return false;
        }
        return true;
    };

    QRegion painted;
    const WidgetPaints watch(*view.viewport(), painted);
    model_->setVia(chained, snapshot.nodes[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasChain(list.rowOfNode(chained)); }, 2'000));
    const QRect grown = view.visualRect(list.index(list.rowOfNode(chained)));
    EXPECT_EQ(grown.height(), sheet.delegate().rowHeight(list.rowOfNode(chained)));
    EXPECT_GT(grown.height(), view.visualRect(list.index(firstInSight)).height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.contains(grown.center()); }, 2'000));
    EXPECT_TRUE(rowsStack());

    // Another choice: the same rows and heights, so no layout repaints the row that takes the mark.
    painted = QRegion();
    model_->select(*list.node(firstInSight));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.index(firstInSight).data(NodePickerListModel::SelectedRole).toBool(); }, 2'000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return painted.contains(view.visualRect(list.index(firstInSight)).center()); }, 2'000));

    const clientcore::Uuid deleted = nodeAt(firstInSight + 1);
    const clientcore::Uuid below = nodeAt(firstInSight + 3);
    const QRect belowBefore = view.visualRect(list.index(firstInSight + 3));
    painted = QRegion();
    sheet.logic().deleteNode(deleted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.rowOfNode(deleted) < 0; }, 5'000));
    EXPECT_EQ(list.rowOfNode(below), firstInSight + 2);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    const QRect belowAfter = view.visualRect(list.index(list.rowOfNode(below)));
    EXPECT_EQ(belowAfter.top(), belowBefore.top() - view.visualRect(list.index(firstInSight)).height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.contains(belowAfter.center()); }, 2'000));
    EXPECT_TRUE(rowsStack());
}

// A result whose pill keeps its width repaints only the pill; one that widens it repaints the
// row, whose texts are cut off at the pill.
TEST_F(NodePickerLongList, aPillKeepingItsWidthRepaintsOnlyItself) {
    const ProfileSnapshot snapshot = numberedNodes(40);
    ASSERT_TRUE(showSheet(snapshot));
    NodePickerView& sheet = *sheet_;
    FakePickerLatency& latency = *latency_;
    latency.test(snapshot.nodes);
    NodePickerListModel& list = sheet.listModel();
    QListView& view = sheet.list();
    const QModelIndex shown = list.index(list.rowOfNode(snapshot.nodes[3].id));
    ASSERT_TRUE(view.viewport()->rect().contains(view.visualRect(shown)));
    const QRect row = view.visualRect(shown)
                          .adjusted(NodePickerDelegate::rowInset, 0, -NodePickerDelegate::rowInset, 0)
                          .translated(view.viewport()->mapTo(&sheet, QPoint()));
    test::RepaintRecorder recorder(sheet);
    const auto result = [&](int milliseconds) {
        recorder.clear();
        latency.set(snapshot.nodes[3].id, NodeLatencyResult::ms(milliseconds));
        list.flushLatency();
    };
    // Only the rows' repaints count: the test button on the list's header row turns meanwhile.
    const auto* turning = sheet.findChild<QPushButton*>("testLatency");
    ASSERT_NE(turning, nullptr);
    const auto paintedInList = [&] {
        return (recorder.painted() & recorder.area(*view.viewport())) - recorder.area(*turning);
    };
    result(42);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintedInList().contains(row); }, 2'000));
    const auto pillArea = [&] {
        QStyleOptionViewItem option;
        option.rect = view.visualRect(shown);
        return sheet.delegate().pillRect(shown, option).translated(view.viewport()->mapTo(&sheet, QPoint()));
    };
    const QRect pill = pillArea();

    result(48);
    ASSERT_EQ(pillArea(), pill) << "digits of one width";
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintedInList().contains(pill.center()); }, 2'000));
    EXPECT_TRUE((paintedInList() - pill).isEmpty());

    result(4800);
    ASSERT_LT(pillArea().left(), pill.left());
    EXPECT_TRUE(QTest::qWaitFor([&] { return paintedInList().contains(row); }, 2'000));
}

// The prober the window gives the sheet, against loopback listeners: "全部测速" times the node, the pill
// shows its milliseconds and the list turns to latency order when the test ends.
using NodePickerRealProber = AppModelTest;

TEST_F(NodePickerRealProber, testsLoopbackNodesAndOrdersByLatency) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    NodeProfile reachable = makeNode(ProxyKind::socks, "Reachable");
    reachable.host = "127.0.0.1";
    reachable.port = listener.serverPort();
    NodeProfile refused = makeNode(ProxyKind::socks, "Refused");
    refused.host = "127.0.0.1";
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    refused.port = closed.serverPort();
    closed.close();

    FakeClock clock;
    ProberLatency latency(clock, NodeLatency::Options{false, {}});
    InMemoryPreferences flags;
    ClientFeatures features(flags, LaunchArguments({"tavorin"}));
    ProfileSnapshot snapshot;
    snapshot.nodes = {refused, reachable};
    store(snapshot);
    const auto model = makeModel();
    NodePickerLogic logic(*model, features, latency, false);
    NodePickerListModel list(logic);

    logic.testAll();
    EXPECT_TRUE(latency.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !latency.running(); }, 5'000));
    EXPECT_EQ(logic.order(), NodeListFilter::Order::latency);
    const QModelIndex first = list.index(list.rowOfNode(reachable.id));
    EXPECT_LT(list.rowOfNode(reachable.id), list.rowOfNode(refused.id));
    EXPECT_TRUE(first.data(NodePickerListModel::LatencyTextRole).toString().endsWith(" ms"));
    EXPECT_EQ(list.index(list.rowOfNode(refused.id)).data(NodePickerListModel::LatencyTextRole).toString(),
              "超时");
}

}  // namespace
}  // namespace tavorin::testing
