// The list view that repaints only what a change touches: changed rows in sight, each drawn
// once, and after an insert or a removal the rows from the one above the change down; a reset,
// or a change that may alter heights, repaints the whole list.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Kit/ChangedRowsListView.h"
#include "support/WaitFor.h"

using namespace tavorin;

namespace {

// Gathers the region a widget repaints.
struct PaintedRegion : QObject {
    QRegion area;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            area += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// Notes the rows it draws.
struct DrawnRows : QStyledItemDelegate {
    mutable QList<int> rows;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        rows << index.row();
        QStyledItemDelegate::paint(painter, option, index);
    }
};

class ChangedRowsListViewTest : public ::testing::Test {
   protected:
    void SetUp() override {
        QStringList rows;
        for (int i = 0; i < 100; ++i) rows << QStringLiteral("row %1").arg(i);
        model.setStringList(rows);
        window.resize(240, 320);
        view = new ChangedRowsListView(&window);
        view->setGeometry(0, 0, 200, 300);
        view->setUniformItemSizes(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);  // as GlassList scrolls
        view->setModel(&model);
        sentinel = new QWidget(&window);
        sentinel->setGeometry(210, 0, 10, 10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view->viewport()->installEventFilter(&viewport);
        sentinel->installEventFilter(&sentinelPaints);
        repainted([] {});  // the first layout and showing
    }

    // What the viewport repaints for `change`: a repaint of the sentinel asked for by a timer
    // started after the change (so after the list's own zero-time layout timer) arrives with, or
    // after, every repaint the change caused.
    QRegion repainted(const std::function<void()>& change) {
        viewport.area = QRegion();
        change();
        const int before = sentinelPaints.paints;
        QTimer barrier;
        barrier.setSingleShot(true);
        QObject::connect(&barrier, &QTimer::timeout, sentinel, [this] { sentinel->update(); });
        barrier.start(0);
        EXPECT_TRUE(test::waitUntil([&] { return sentinelPaints.paints > before; }));
        return viewport.area;
    }
    QRect row(int index) const { return view->visualRect(model.index(index)); }
    // The viewport from the top of row `index` down.
    QRegion downFrom(int index) const {
        const QRect all = view->viewport()->rect();
        return QRegion(all.adjusted(0, row(index).top(), 0, 0)) & all;
    }

    QStringListModel model;
    QWidget window;
    ChangedRowsListView* view = nullptr;
    QWidget* sentinel = nullptr;
    PaintedRegion viewport;
    PaintedRegion sentinelPaints;
};

TEST_F(ChangedRowsListViewTest, repaintsTheChangedRowsInSightAndWhatAnInsertOrRemovalMoved) {
    const int shown = view->indexAt(QPoint(1, view->viewport()->height() - 1)).row();
    ASSERT_GT(shown, 8);
    ASSERT_LT(shown, 60);
    // After the change: the reset hides the scroll bar and widens the viewport.
    const auto all = [&] { return QRegion(view->viewport()->rect()); };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<QRegion()> expected;
    };
    const Case cases[] = {
        {"one row", [&] { model.setData(model.index(5), QStringLiteral("five")); },
         [&] { return QRegion(row(5)); }},
        {"a span running out of sight", [&] { Q_EMIT model.dataChanged(model.index(3), model.index(90)); },
         [&] { return downFrom(3) & QRegion(row(3).united(row(shown))); }},
        {"rows out of sight", [&] { Q_EMIT model.dataChanged(model.index(70), model.index(80)); },
         [] { return QRegion(); }},
        {"an insert", [&] { model.insertRows(4, 2); }, [&] { return downFrom(3); }},
        {"a removal", [&] { model.removeRows(6, 1); }, [&] { return downFrom(5); }},
        {"an insert at the top", [&] { model.insertRows(0, 1); }, all},
        {"a reset", [&] { model.setStringList({QStringLiteral("only")}); }, all},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const QRegion painted = repainted(item.change);
        EXPECT_EQ(painted, item.expected());
    }
    EXPECT_EQ(view->indexAt(row(0).center()).data().toString(), QStringLiteral("only"));
}

TEST_F(ChangedRowsListViewTest, aScrolledListRepaintsAllWhenEveryRowInSightMoves) {
    const QRegion all(view->viewport()->rect());
    view->scrollTo(model.index(50), QAbstractItemView::PositionAtTop);
    repainted([] {});
    EXPECT_EQ(repainted([&] { model.insertRows(0, 1); }), all);
    EXPECT_EQ(repainted([&] { model.removeRows(0, 1); }), all);
    EXPECT_EQ(repainted([&] { model.insertRows(90, 1); }), QRegion());
    view->scrollToBottom();
    repainted([] {});
    // At the bottom the list scrolls back by the removed row.
    EXPECT_EQ(repainted([&] { model.removeRows(model.rowCount() - 1, 1); }), all);
}

TEST_F(ChangedRowsListViewTest, drawsEachRowToBeRepaintedOnceAndNoOther) {
    auto* drawn = new DrawnRows;
    drawn->setParent(view);
    view->setItemDelegate(drawn);
    repainted([] {});
    drawn->rows.clear();
    repainted([&] {
        for (const int row : {2, 8, 9}) model.setData(model.index(row), QStringLiteral("changed"));
    });
    EXPECT_EQ(drawn->rows, (QList<int>{2, 8, 9}));
}

TEST_F(ChangedRowsListViewTest, aChangeOfARoleThatMayAlterHeightsLaysTheListOutAgain) {
    auto* keeping = new ChangedRowsListView({Qt::ToolTipRole}, &window);
    keeping->setGeometry(0, 0, 200, 300);
    keeping->setModel(&model);
    view->hide();
    keeping->show();
    keeping->viewport()->installEventFilter(&viewport);
    repainted([] {});  // its first showing
    const QRect second = keeping->visualRect(model.index(1));
    EXPECT_EQ(repainted([&] { Q_EMIT model.dataChanged(model.index(1), model.index(1), {Qt::ToolTipRole}); }),
              QRegion(second));
    EXPECT_EQ(repainted([&] { model.setData(model.index(1), QStringLiteral("taller?")); }),
              QRegion(keeping->viewport()->rect()));
}

}  // namespace
