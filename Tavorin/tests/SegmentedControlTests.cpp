// The kit's segmented control: the chosen segment drawn in the accent, one Tab stop on the
// chosen segment, the arrows moving the choice, and a ring around the control while the
// keyboard is in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SegmentedControl.h"

using namespace tavorin;

namespace {

// Puts the control between two plain buttons, so that Tab has a widget to come from and one to go
// on to.
class SegmentedControlTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { KitLook::apply(*qApp); }

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("前"));
        control = new SegmentedControl(QStringLiteral("panes"), QStringLiteral("内容"));
        for (int id = 0; id < 3; ++id)
            segments.push_back(
                control->addSegment(QStringLiteral("段 %1").arg(id), QStringLiteral("pane-%1").arg(id), id));
        after = new QPushButton(QStringLiteral("后"));
        layout->addWidget(before);
        layout->addWidget(control);
        layout->addWidget(after);
        control->setCurrent(0);
        window.resize(360, 160);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Qt's mark that the keyboard moved the focus, which a style may ask for before it draws a
        // focus frame.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
    }

    // The colour at the leading edge of a segment's face, clear of its text.
    static QColor face(QPushButton& segment) {
        return segment.grab().toImage().pixelColor(6, segment.height() / 2);
    }

    // Owns the widgets through its layout, so the raw pointers below are valid as long as the
    // window is.
    QWidget window;
    QPushButton* before = nullptr;
    SegmentedControl* control = nullptr;
    // Filled in the order of the ids, so segments[2] is the segment with id 2.
    std::vector<QPushButton*> segments;
    QPushButton* after = nullptr;
};

TEST_F(SegmentedControlTest, TheChosenSegmentIsTheAccentAndTheOnlyTabStop) {
    EXPECT_EQ(face(*segments[0]), PelluxTheme::accent());
    EXPECT_NE(face(*segments[1]), PelluxTheme::accent());
    control->setCurrent(2);
    EXPECT_EQ(face(*segments[2]), PelluxTheme::accent());
    EXPECT_NE(face(*segments[0]), PelluxTheme::accent());

    // With segment 2 chosen, one Tab must pass over segments 0 and 1, and the next must leave the
    // control altogether.
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), segments[2]);
    QTest::keyClick(segments[2], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(SegmentedControlTest, ArrowsMoveTheChoiceAndTheFocusShowsARing) {
    QSignalSpy chosen(control, &SegmentedControl::chosen);
    control->setCurrent(1);
    EXPECT_EQ(chosen.count(), 0) << "showing a choice is no choice of the user's";
    after->setFocus(Qt::TabFocusReason);
    // Taken with segment 1 already chosen, so that the grab after the focus moves differs by the
    // focus alone.
    const QImage unfocused = control->grab().toImage();

    segments[1]->setFocus(Qt::TabFocusReason);
    EXPECT_NE(control->grab().toImage(), unfocused) << "the focused control looks unfocused";
    QTest::keyClick(segments[1], Qt::Key_Right);
    EXPECT_EQ(control->current(), 2);
    EXPECT_EQ(QApplication::focusWidget(), segments[2]);
    // Asserted, because the next check reads the first recorded signal.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    // The choice has moved from 1 to 2 since the first grab, so whole images would differ anyway.
    // One pixel at the left edge, where the ring would show, is compared instead.
    after->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(control->grab().toImage().pixelColor(1, control->height() / 2),
              unfocused.pixelColor(1, control->height() / 2))
        << "the ring stays when the focus has left";
    segments[2]->setFocus(Qt::TabFocusReason);

    // Left goes from 2 to 1. The second key is sent to whatever holds the focus by then, so the
    // focus has to follow the choice for it to reach 0. With the earlier Right that makes three
    // signals.
    QTest::keyClick(segments[2], Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(control->current(), 0);
    EXPECT_EQ(chosen.count(), 3);
}

}  // namespace
