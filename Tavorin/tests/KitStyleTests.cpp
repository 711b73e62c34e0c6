// The kit's style over Qt's standard controls: the switch at the row's trailing edge, bars
// laid over their content, slim progress, disabled controls drawn visibly dimmer; and the
// kit's Tab order in reading order.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kit/FocusChain.h"
#include "Kit/FormActionButton.h"
#include "Kit/GlassField.h"
#include "Kit/GlassTextArea.h"
#include "Kit/KitLook.h"
#include "Kit/KitStyle.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SearchField.h"
#include "Kit/SheetBar.h"
#include "Screens/Account/AuthFields.h"
#include "Shell/Home/CurrentNodeCardView.h"

using namespace tavorin;

namespace {

class KitStyleTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { KitLook::apply(*qApp); }
};

// The summed brightness of what a widget draws over a black ground.
double brightness(QWidget& widget) {
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
        }
    return sum;
}

}  // namespace

TEST_F(KitStyleTest, TheApplicationRunsTheKitStyle) {
    EXPECT_NE(qobject_cast<KitStyle*>(QApplication::style()), nullptr);
}

TEST_F(KitStyleTest, ASwitchSitsAtTheTrailingEdgeAndTheWholeRowToggles) {
    QCheckBox box(QStringLiteral("断网保护"));
    box.resize(400, 44);
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        box.setLayoutDirection(direction);
        QStyleOptionButton option;
        option.initFrom(&box);
        option.text = box.text();
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QRect text = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
        EXPECT_EQ(indicator.width(), 40);
        if (direction == Qt::LeftToRight) {
            EXPECT_NEAR(indicator.right(), box.rect().right(), 3);  // room for the focus ring
            EXPECT_LT(text.right(), indicator.left());
        } else {
            EXPECT_NEAR(indicator.left(), 0, 3);
            EXPECT_GT(text.left(), indicator.right());
        }
        EXPECT_EQ(box.style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, &box), box.rect());
    }
    // A plain check mark elsewhere (menus, item views) keeps Fusion's size.
    EXPECT_LT(QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth), 40);
}

TEST_F(KitStyleTest, ScrollBarsLieOverTheContent) {
    QScrollArea area;
    auto* content = new QWidget;
    content->setMinimumSize(200, 2000);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_TRUE(area.verticalScrollBar()->isVisible());
    EXPECT_EQ(area.viewport()->width(), area.contentsRect().width()) << "the bar takes no column of its own";
    EXPECT_LE(area.verticalScrollBar()->width(), 10);
}

TEST_F(KitStyleTest, AProgressBarWithoutTextIsSlim) {
    QProgressBar bar;
    bar.setTextVisible(false);
    EXPECT_EQ(bar.sizeHint().height(), 6);
}

// Disabled controls keep their look and are drawn visibly dimmer; a tinted button (the
// sheets' "导入", a form's "检查网关证书", one tinted by a style sheet) no longer looks like
// its enabled neighbour.
TEST_F(KitStyleTest, DisabledControlsAreDrawnDimmer) {
    SheetBar bar(QStringLiteral("添加节点"));
    QPushButton* confirm = bar.addConfirmation(QStringLiteral("导入"), QStringLiteral("importNodes"));
    QCheckBox on(QStringLiteral("断网保护"));
    on.setChecked(true);
    QComboBox picker;
    picker.addItem(QStringLiteral("自动连接"));
    std::unique_ptr<QPushButton> action(
        makeFormActionButton(QStringLiteral("检查网关证书"), QStringLiteral("inspectEnterpriseCertificate")));
    QPushButton sheeted(QStringLiteral("删除代理组"));
    sheeted.setFlat(true);
    sheeted.setStyleSheet(QStringLiteral("QPushButton { color: #ff453a; text-align: left; }"));
    for (QWidget* control : std::initializer_list<QWidget*>{confirm, &on, &picker, action.get(), &sheeted}) {
        control->resize(control->sizeHint().expandedTo(QSize(120, 32)));
        control->setEnabled(true);
        const double enabled = brightness(*control);
        control->setEnabled(false);
        const double disabled = brightness(*control);
        EXPECT_GT(enabled, 0) << control->metaObject()->className();
        EXPECT_LT(disabled, enabled * 0.7) << control->metaObject()->className();
    }
}

// A disclosure row left open ("规则格式与示例") keeps the glass under it, not a dark panel.
TEST_F(KitStyleTest, AFlatButtonThatStaysOnDrawsNoPanel) {
    std::unique_ptr<QPushButton> row(
        makeFormActionButton(QStringLiteral("规则格式与示例"), QStringLiteral("ruleExamples")));
    row->setCheckable(true);
    row->resize(300, 44);
    const auto drawn = [&] { return row->grab().toImage(); };
    const QImage closed = drawn();
    row->setChecked(true);
    EXPECT_EQ(drawn(), closed);
}

// A toolbar menu button ("+") shows glass while the pointer is on it, and none once the
// pointer is elsewhere, also where Qt still counts it under the pointer: a menu entry that
// opens a sheet leaves it so, the window being blocked when the pointer moves off.
TEST_F(KitStyleTest, AToolbarButtonShowsItsHoverOnlyWhereThePointerIs) {
    QWidget window;
    window.resize(200, 100);
    auto* button = new QToolButton(&window);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    button->setText(QStringLiteral("+"));
    button->setGeometry(150, 10, 30, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto drawn = [&] { return button->grab().toImage(); };
    QCursor::setPos(window.mapToGlobal(QPoint(20, 80)));
    const QImage resting = drawn();
    QCursor::setPos(button->mapToGlobal(button->rect().center()));
    button->setAttribute(Qt::WA_UnderMouse);
    EXPECT_NE(drawn(), resting) << "hovered";
    QCursor::setPos(window.mapToGlobal(QPoint(20, 80)));
    EXPECT_EQ(drawn(), resting) << "the pointer has gone, whatever Qt still counts";
}

TEST_F(KitStyleTest, MenuSeparatorsCrossTheWholeMenu) {
    QMenu menu;
    menu.addAction(QStringLiteral("连接"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("退出 Pellux"));
    menu.resize(menu.sizeHint());
    QImage image(menu.size(), QImage::Format_ARGB32_Premultiplied);
    menu.render(&image);
    const QRect separator = menu.actionGeometry(menu.actions()[1]);
    EXPECT_LE(separator.height(), 9);
    const int y = separator.center().y();
    // The hairline reaches from the left edge's inside to the right edge's inside.
    for (const int x : {separator.left() + 2, separator.right() - 2})
        EXPECT_NE(image.pixel(x, y), image.pixel(x, separator.top())) << x;
}

// Tab follows the layouts, not the order in which controls were made or rebuilt.
TEST_F(KitStyleTest, FocusChainFollowsTheLayouts) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* lower = new QPushButton(QStringLiteral("lower"));  // made first, placed last
    auto* row = new QHBoxLayout;
    auto* left = new QPushButton(QStringLiteral("left"));
    auto* right = new QPushButton(QStringLiteral("right"));
    row->addWidget(left);
    row->addWidget(right);
    auto* area = new QScrollArea;
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    auto* scrolled = new QPushButton(QStringLiteral("scrolled"));
    innerLayout->addWidget(scrolled);
    area->setWidget(inner);
    area->setFocusPolicy(Qt::NoFocus);
    auto* label = new QLabel(QStringLiteral("no stop"));
    column->addLayout(row);
    column->addWidget(label);
    column->addWidget(area);
    column->addWidget(lower);
    // A row rebuilt later still takes its place.
    auto* rebuilt = new QPushButton(QStringLiteral("rebuilt"));
    row->insertWidget(0, rebuilt);

    EXPECT_EQ(FocusChain::orderByLayout(page), 5);
    std::vector<QWidget*> chain;
    for (QWidget* next = rebuilt; chain.size() < 5; next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus) chain.push_back(next);
    EXPECT_EQ(chain, (std::vector<QWidget*>{rebuilt, left, right, scrolled, lower}));
}

// Keyboard focus shows on the kit's controls: a ring around the switch and the picker.
TEST_F(KitStyleTest, FocusDrawsARing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QCheckBox(QStringLiteral("断网保护"));
    auto* picker = new QComboBox;
    picker->addItem(QStringLiteral("自动连接"));
    auto* elsewhere = new QPushButton(QStringLiteral("完成"));
    layout->addWidget(box);
    layout->addWidget(picker);
    layout->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // No ring before the keyboard moved the focus (the window's first focus, a click).
    box->setFocus(Qt::MouseFocusReason);
    const double clicked = brightness(*box);
    elsewhere->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(brightness(*box), clicked);
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    for (QWidget* control : std::initializer_list<QWidget*>{box, picker}) {
        elsewhere->setFocus(Qt::TabFocusReason);
        const double plain = brightness(*control);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_GT(brightness(*control), plain * 1.05) << control->metaObject()->className();
    }
    // The switch's ring lies inside the check box, so no edge of it is cut off.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect ring = box->style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, box);
    EXPECT_TRUE(box->rect().contains(ring.adjusted(-3, -3, 3, 3)));
}

// A row as wide as its card shows all four sides of its ring, inside the row, where a ring
// drawn around it is cut to its corners.
TEST_F(KitStyleTest, FullWidthRowsShowTheirWholeFocusRing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = new CurrentNodeCardView;
    CurrentNodeCard empty;
    empty.title = "暂无节点";
    empty.subtitle = {{.text = "导入后即可选择连接"}};
    empty.showsEmptyActions = true;
    card->show(empty, std::nullopt, false);
    auto* elsewhere = new QPushButton(QStringLiteral("完成"));
    layout->addWidget(card);
    layout->addWidget(elsewhere);
    window.resize(560, window.sizeHint().height());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    for (const char* identifier : {"selectNode", "newConnection", "importNode"}) {
        auto* row = card->findChild<QWidget*>(QString::fromLatin1(identifier));
        ASSERT_NE(row, nullptr) << identifier;
        elsewhere->setFocus(Qt::TabFocusReason);
        const QImage plain = row->grab().toImage();
        row->setFocus(Qt::TabFocusReason);
        const QImage ringed = row->grab().toImage();
        // Each side's middle changes within a few pixels of the row's edge.
        const auto changedNear = [&](QPoint from, QPoint step) {
            for (int i = 0; i < 5; ++i, from += step)
                if (plain.pixel(from) != ringed.pixel(from)) return true;
            return false;
        };
        const int w = plain.width(), h = plain.height();
        EXPECT_TRUE(changedNear({w / 2, 0}, {0, 1})) << identifier << ": top";
        EXPECT_TRUE(changedNear({w / 2, h - 1}, {0, -1})) << identifier << ": bottom";
        EXPECT_TRUE(changedNear({0, h / 2}, {1, 0})) << identifier << ": leading";
        EXPECT_TRUE(changedNear({w - 1, h / 2}, {-1, 0})) << identifier << ": trailing";
    }
}

// Every text field shows its focus one way, the sign-in fields' way: the mint edge, not the
// caret alone.
TEST_F(KitStyleTest, EveryTextFieldShowsFocusByTheSignInFieldsMintEdge) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* signIn = new AuthField(QStringLiteral("envelope"), QStringLiteral("邮箱"), AuthField::Kind::plain,
                                 QStringLiteral("authEmail"));
    layout->addWidget(signIn);
    const std::pair<const char*, QWidget*> fields[] = {
        {"glass", makeGlassField(QStringLiteral("host"), QStringLiteral("服务器域名或 IP"))},
        {"search", makeSearchField(QStringLiteral("search"), QStringLiteral("搜索节点或代理组"))},
        {"multi-line", makeGlassTextArea(QStringLiteral("links"), QStringLiteral("节点链接"))}};
    for (const auto& [kind, field] : fields) layout->addWidget(field);
    auto* elsewhere = new QPushButton(QStringLiteral("完成"));
    layout->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The middle of the top edge, where the edge is drawn, over a black ground.
    const auto edge = [](QWidget& shown) {
        QImage image(shown.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        shown.render(&image, {}, {}, QWidget::DrawChildren);
        return image.pixelColor(image.width() / 2, 0);
    };
    signIn->input().setFocus(Qt::TabFocusReason);
    const QColor signInEdge = edge(*signIn);
    for (const auto& [kind, field] : fields) {
        elsewhere->setFocus(Qt::TabFocusReason);
        EXPECT_NE(edge(*field), signInEdge) << kind;
        field->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edge(*field), signInEdge) << kind;
    }
}

TEST_F(KitStyleTest, APickersPopupIsTheMenusDarkGlass) {
    QComboBox picker;
    picker.addItems({QStringLiteral("自动连接"), QStringLiteral("自动断开")});
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.showPopup();
    QWidget* popup = picker.view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    EXPECT_EQ(picker.view()->palette().color(QPalette::Base), PelluxTheme::opaqueGlass());
    const QImage shown = popup->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() - 3)).rgb(),
              PelluxTheme::opaqueGlass().rgb());
    picker.hidePopup();
}

// A picker too narrow for its value (a key's fingerprint) shows whole characters and "…".
TEST_F(KitStyleTest, APickersLongValueEndsInAnEllipsis) {
    const QString value = QStringLiteral("sha256:") + QString(60, QLatin1Char('c'));
    QComboBox picker;
    picker.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker.addItem(value);
    picker.resize(200, 32);
    const QImage shown = picker.grab().toImage();
    // Some whole characters and a visible "…" draw exactly what the long value draws.
    bool matched = false;
    for (qsizetype kept = 1; kept < value.size() && !matched; ++kept) {
        picker.setItemText(0, value.left(kept) + QChar(0x2026));
        const bool same = picker.grab().toImage() == shown;
        picker.setItemText(0, value.left(kept));
        matched = same && picker.grab().toImage() != shown;
    }
    EXPECT_TRUE(matched) << "the value is cut mid-letter, not ended in …";
}

// A picker sized to its contents shows its longest choice whole, never ended in "…".
TEST_F(KitStyleTest, APickerFitsItsLongestChoice) {
    const QStringList cases[] = {
        {QStringLiteral("443"), QStringLiteral("8388"), QStringLiteral("自定义端口")},
        {QStringLiteral("aes-128-gcm"), QStringLiteral("chacha20-ietf-poly1305")}};
    for (const QStringList& choices : cases) {
        QComboBox picker;
        picker.setSizeAdjustPolicy(QComboBox::AdjustToContents);
        picker.addItems(choices);
        const qsizetype longest = choices.size() - 1;
        picker.setCurrentIndex(static_cast<int>(longest));
        picker.setFixedSize(picker.sizeHint());
        const QImage shown = picker.grab().toImage();
        const QString value = choices.at(longest);
        for (qsizetype kept = 1; kept < value.size(); ++kept) {
            picker.setItemText(static_cast<int>(longest), value.left(kept) + QChar(0x2026));
            EXPECT_TRUE(picker.grab().toImage() != shown)
                << "shown as " << value.left(kept).toStdString() << "…";
        }
    }
}

// A row drawn by its labels (a button holding a title over a secondary line) keeps each
// label's own colour, not the button's text colour.
TEST_F(KitStyleTest, ALabelInsideAButtonKeepsItsColour) {
    QPushButton row;
    row.setFlat(true);
    auto* layout = new QHBoxLayout(&row);
    auto* detail = new QLabel(QStringLiteral("按 Wi-Fi / 有线网络自动连接或断开"));
    QPalette colours = detail->palette();
    colours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    detail->setPalette(colours);
    layout->addWidget(detail);
    row.resize(320, 44);
    row.ensurePolished();
    detail->ensurePolished();
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    row.render(&image, {}, {}, QWidget::DrawChildren);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 150 && qGreen(pixel) < 60 && qBlue(pixel) < 60) ++red;
        }
    EXPECT_GT(red, 20);
}
