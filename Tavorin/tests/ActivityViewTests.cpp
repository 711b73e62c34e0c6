// The records tab by keyboard: Tab reaches the search and the list, whose current row shows the
// focus ring while arrows move it; Return presses "清零统计" and "刷新"; the reset question opens
// on "取消", so Return or Esc there keeps the totals.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/SectionNote.h"
#include "Screens/Records/ActivityLogic.h"
#include "Screens/Records/ActivityView.h"
#include "State/SharedStorage.h"
#include "VPNControllerFixture.h"

namespace tavorin::testing {
namespace {

// Sends real key events to a shown ActivityView and checks focus, painting, geometry and the
// ledger behind it. SetUp builds the view over a model and controller, makes its window active and
// then delivers one report with thirty requests. The tests switch panes through view->logic() and
// look widgets up by object name. Because press() acts on whatever widget has the focus, each key
// depends on where the one before it left the focus.
class ActivityViewTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        KitLook::apply(*qApp);
        makeController();
        model = makeModel();
        view = std::make_unique<ActivityView>(*model, *controller, controller->ledger());
        view->resize(640, 720);
        view->show();
        // The window has to be on screen before it is activated: without an active window the
        // application has no focus widget for press() to use.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::setActiveWindow(view.get());
        TunnelStatsReport stats;
        stats.available = true;
        // Traffic for the ledger, whose all-time totals the keyboard test requires to be non-empty
        // before it opens the reset question.
        stats.downlinkTotal = 5'000'000;
        for (int i = 0; i < 30; ++i) {
            TunnelStatsReport::Connection made;
            made.id = "c" + std::to_string(i);
            made.host = "host" + std::to_string(i) + ".example.com";
            made.network = "tcp";
            made.outbound = "direct";
            stats.connections.push_back(made);
        }
        VPNControllerTestProbe::acceptStatsReply(*controller, bytes(stats.encode()));
    }
    void TearDown() override {
        // Deleted in view with statistics its leaving clears: the answer must reach a whole tab.
        view.reset();
        model.reset();
        VPNControllerTest::TearDown();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        // Null when no child has both this name and type T.
        return view->findChild<T*>(name);
    }
    static void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    // Declared before view, so member destruction also takes the view first, the order TearDown
    // uses.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ActivityView> view;
};

TEST_F(ActivityViewTest, worksByKeyboardAndTheResetQuestionOpensOnCancel) {
    find(QStringLiteral("activityPane-请求"))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("requestSearch")));
    press(Qt::Key_Tab);
    QListView& list = view->requestList();
    ASSERT_EQ(QApplication::focusWidget(), &list);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    // Two presses end on row 2 only if row 0 was already current when the list took the focus.
    ASSERT_EQ(list.currentIndex().row(), 2);
    const QRect current = list.visualRect(list.currentIndex());
    // The same rectangle is grabbed with and without focus. The current row doesn't change in
    // between, so a difference in the pixels comes from the focus display.
    const QImage focused = list.viewport()->grab(current).toImage();
    press(Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), &list);
    EXPECT_NE(list.viewport()->grab(current).toImage(), focused);

    view->logic().setSection(ActivityLogic::Pane::traffic);
    auto* reset = find<QPushButton>(QStringLiteral("resetTraffic"));
    // Held by value, so that the later comparisons are against the state before the question and
    // not against the live ledger.
    const TrafficTotals allTime = controller->ledger().allTime();
    const clientcore::Timestamp since = controller->ledger().since();
    ASSERT_FALSE(allTime.empty());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        reset->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reset, Qt::Key_Return);
        // QPointer turns null once the box is destroyed, which is what the check after the key
        // press relies on.
        QPointer<QMessageBox> question = view->resetConfirmation();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
        auto* cancel = question->findChild<QPushButton*>(QStringLiteral("cancelResetTraffic"));
        EXPECT_EQ(question->defaultButton(), cancel);
        EXPECT_EQ(question->focusWidget(), cancel);
        QTest::keyClick(question->focusWidget(), key);
        // No event loop runs here to carry out a deferred deletion, so it is forced before the
        // pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(question, nullptr);
        EXPECT_EQ(controller->ledger().allTime(), allTime);
        EXPECT_EQ(controller->ledger().since(), since);
    }

    view->logic().setSection(ActivityLogic::Pane::events);
    // Recorded once the pane is already selected, so that the refresh has a new line to fetch.
    SharedStorage::record("已断开");
    find(QStringLiteral("refreshLogs"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(find(QStringLiteral("refreshLogs")), Qt::Key_Return);
    EXPECT_TRUE(
        find<QPlainTextEdit>(QStringLiteral("eventLog"))->toPlainText().contains(QStringLiteral("已断开")));
}

// Footers sit with their lists: the requests' note under the last request, and the note that
// names the current network under the "今天" card, not inside it.
TEST_F(ActivityViewTest, footersSitUnderTheirLists) {
    find<QLineEdit>("requestSearch")->setText("host5");
    QCoreApplication::processEvents();
    auto* list = find<QListView>("requestList");
    // "host5" is contained in host5.example.com but not in host15 or host25, so one row remains
    // and row 0 is also the last.
    ASSERT_EQ(list->model()->rowCount(), 1);
    SectionNote* footer = nullptr;
    SectionNote* network = nullptr;
    for (SectionNote* note : view->findChildren<SectionNote*>()) {
        if (note->text().startsWith("记录只保存")) footer = note;
        if (note->text().startsWith("当前网络")) network = note;
    }
    ASSERT_TRUE(footer && network);
    // The row's rectangle is in viewport coordinates and the footer has its own parent, so both
    // are mapped to the view before their distance is taken.
    const int lastRow =
        list->viewport()->mapTo(view.get(), list->visualRect(list->model()->index(0, 0)).bottomLeft()).y();
    const int footerTop = footer->mapTo(view.get(), QPoint(0, 0)).y();
    EXPECT_GT(footerTop, lastRow);
    EXPECT_LT(footerTop - lastRow, 40);

    // Climbs through every ancestor, since a card could hold the note at any depth.
    for (QWidget* up = network->parentWidget(); up; up = up->parentWidget())
        EXPECT_EQ(qobject_cast<GlassFormSection*>(up), nullptr) << "the network note is inside a card";
}

}  // namespace
}  // namespace tavorin::testing
