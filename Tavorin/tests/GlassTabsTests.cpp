// The window's tab bar: the current tab tinted with the accent on a glass strip as wide as the
// window, the arrows moving between tabs, and a ring on the current tab the keyboard reached.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include "Kit/GlassTabs.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"

using namespace tavorin;

namespace {

class GlassTabsTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { KitLook::apply(*qApp); }

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs = new GlassTabWidget;
        for (const char* title : {"连接", "配置", "记录", "我的"})
            tabs->addTab(new QLabel(QString::fromUtf8(title)), QString::fromUtf8(title));
        elsewhere = new QPushButton(QStringLiteral("完成"));
        layout->addWidget(tabs);
        layout->addWidget(elsewhere);
        window.resize(860, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.setAttribute(Qt::WA_KeyboardFocusChange);
    }

    // The colour near the leading edge of a tab's pill, clear of its text.
    QColor pill(int index) const {
        const QRect tab = tabs->tabBar()->tabRect(index);
        return tabs->grab().toImage().pixelColor(tab.left() + 7, tab.center().y());
    }
    // How much greener than red a colour is: the accent is mint.
    static int mint(const QColor& colour) { return colour.green() - colour.red(); }

    QWidget window;
    GlassTabWidget* tabs = nullptr;
    QPushButton* elsewhere = nullptr;
};

TEST_F(GlassTabsTest, TheCurrentTabIsTintedOnAGlassStripAcrossTheWindow) {
    EXPECT_GT(mint(pill(0)), mint(pill(1)) + 15);
    tabs->setCurrentIndex(2);
    EXPECT_GT(mint(pill(2)), mint(pill(0)) + 15);
    const QImage shown = tabs->grab().toImage();
    const QRect last = tabs->tabBar()->tabRect(3);
    const int middle = last.center().y();
    ASSERT_LT(last.right(), tabs->width() - 20) << "the tabs fill the row";
    // Beyond the last tab the strip goes on, over the window's own colour.
    EXPECT_EQ(shown.pixelColor(tabs->width() - 5, middle), shown.pixelColor(last.right() + 5, middle));
    EXPECT_NE(shown.pixelColor(tabs->width() - 5, middle), tabs->palette().color(QPalette::Window));
}

TEST_F(GlassTabsTest, TheKeyboardReachesTheBarSeesARingAndMovesWithArrows) {
    QTabBar* bar = tabs->tabBar();
    elsewhere->setFocus(Qt::TabFocusReason);
    const QImage unfocused = bar->grab().toImage();
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_NE(bar->grab().toImage(), unfocused) << "the focused tab bar looks unfocused";
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// From inside a page, from the bar and with the focus outside the tabs or nowhere, the
// window's tabs step on Ctrl+Tab and back on Ctrl+Shift+Tab, around the ends, past a disabled tab.
TEST_F(GlassTabsTest, CtrlTabStepsThroughTheTabsFromAnywhereInTheWindow) {
    auto* field = new QLineEdit;
    tabs->widget(0)->deleteLater();
    tabs->removeTab(0);
    tabs->insertTab(0, field, QStringLiteral("连接"));
    tabs->setCurrentIndex(0);
    tabs->setTabEnabled(2, false);
    field->setFocus();
    const auto step = [](QWidget* focus, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(focus, modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
    };
    step(field, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    step(tabs->tabBar(), Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 3) << "the disabled tab is passed over";
    elsewhere->setFocus(Qt::TabFocusReason);
    step(elsewhere, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    elsewhere->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    step(&window, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 3);
    step(&window, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

}  // namespace
