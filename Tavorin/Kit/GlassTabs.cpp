/*
 * Paints the tab strip by hand and adds stepping between tabs for the whole window. The bar sizes
 * each tab from its text and icon, then one paint pass lays down the strip and draws the tabs over
 * it. The hovered tab is not stored: each paint works it out from the cursor's position, so mouse
 * moves and leaving the bar just ask for a repaint.
 */
#include "Kit/GlassTabs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOption>
#include <QTabBar>
#include <utility>

#include "Kit/GlassSurface.h"
#include "Kit/KitAccessibility.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitStyle.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr int tabHeight = 40;
constexpr int tabPadding = 14;
constexpr int iconSpacing = 6;
constexpr int symbolSize = 16;
constexpr int inset = 4;  // between the strip's edge and a tab's pill
constexpr qreal pillRadius = 8;
constexpr int tintAlpha = 46;
constexpr qreal restingOpacity = 0.72;

class GlassTabBar final : public QTabBar {
   public:
    explicit GlassTabBar(QWidget* parent) : QTabBar(parent) {
        setDrawBase(false);
        setExpanding(false);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setIconSize(QSize(symbolSize, symbolSize));
    }

   protected:
    QSize tabSizeHint(int index) const override {
        const int text = fontMetrics().horizontalAdvance(tabText(index));
        // A text 50 pixels wide with an icon gives 50 + 22 + 28 = 100. The text is measured in the
        // bar's plain font; the padding also has to take up the extra width of the current tab's
        // heavier label.
        const int icon = tabIcon(index).isNull() ? 0 : symbolSize + iconSpacing;
        return {text + icon + 2 * tabPadding, tabHeight};
    }
    // With the minimum equal to the full size, a tab is not squeezed below its text when room is
    // short.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The strip runs the width of the window behind the tabs, whatever their width.
        const QRectF strip(rect());
        // The solid colour goes down first, so the translucent material has an even ground.
        painter.fillRect(strip, PelluxTheme::opaqueGlass());
        Glass::paint(painter, strip, 0, KitAccessibility::reduceTransparency());
        painter.setPen(QPen(PelluxTheme::glassEdge(), 1));
        painter.drawLine(QPointF(0, strip.bottom() - 0.5), QPointF(width(), strip.bottom() - 0.5));
        painter.setRenderHint(QPainter::Antialiasing);
        const QPoint pointer = mapFromGlobal(QCursor::pos());
        QStyleOption state;
        state.initFrom(this);
        // Focus alone draws no ring: the flag comes from the window, which carries it once the
        // focus has been moved by keyboard.
        const bool ringed = hasFocus() && state.state & QStyle::State_KeyboardFocusChange;
        for (int index = 0; index < count(); ++index) paintTab(painter, index, pointer, ringed);
    }

    void leaveEvent(QEvent* event) override {
        QTabBar::leaveEvent(event);
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QTabBar::mouseMoveEvent(event);
        update();
    }

   private:
    void paintTab(QPainter& painter, int index, QPoint pointer, bool ringed) const {
        const QRect tab = tabRect(index);
        const QRectF pill = QRectF(tab).adjusted(inset, inset, -inset, -inset);
        const bool current = index == currentIndex();
        const bool enabled = isEnabled() && isTabEnabled(index);
        painter.save();
        if (!enabled) painter.setOpacity(KitStyle::disabledOpacity);
        // The current tab gets its pill even when disabled; the hover pill needs an enabled tab.
        if (current || (underMouse() && tab.contains(pointer) && enabled)) {
            QColor fill = current ? PelluxTheme::accent() : QColor(255, 255, 255);
            fill.setAlpha(current ? tintAlpha : 20);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(pill, pillRadius, pillRadius);
        }
        // Multiplied rather than set, so a disabled tab keeps its own dimming as well. Coming
        // after the pill, it fades the icon and text but not the hover fill.
        if (!current) painter.setOpacity(painter.opacity() * restingOpacity);
        QFont font = this->font();
        if (current) font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const QIcon icon = tabIcon(index);
        const int iconWidth = icon.isNull() ? 0 : symbolSize + iconSpacing;
        // Measured again in the font it is drawn with, so the heavier label is centred too.
        const int textWidth = metrics.horizontalAdvance(tabText(index));
        int x = tab.center().x() - (iconWidth + textWidth) / 2;
        if (!icon.isNull()) {
            icon.paint(&painter, QRect(x, tab.center().y() - symbolSize / 2, symbolSize, symbolSize));
            x += iconWidth;
        }
        painter.setFont(font);
        painter.setPen(current ? PelluxTheme::accent() : PelluxTheme::ink());
        painter.drawText(QRect(x, tab.top(), textWidth + 1, tab.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         tabText(index));
        painter.restore();
        // Drawn after the restore, so the ring escapes the dimming of a disabled tab. The ring
        // lies outside the rectangle it is given: one pixel inside the pill is 5 from the tab's
        // edge, the line's centre comes out at 3 and its outer side at 2, still within the tab.
        if (current && ringed)
            KitControlPaint::paintFocusRing(painter, pill.adjusted(1, 1, -1, -1), pillRadius - 1);
    }
};

}  // namespace

GlassTabWidget::GlassTabWidget(QWidget* parent) : QTabWidget(parent) {
    // QTabWidget requires its bar to be set before any tab is added.
    setTabBar(new GlassTabBar(this));
    setDocumentMode(true);
    // The tab widget steps on Ctrl+Tab only while the focus is inside it; the window's tabs
    // step from anywhere in the window, also when nothing has the focus (as when the screen
    // that held it was replaced by the tabs).
    for (const auto& [keys, step] :
         {std::pair{QKeySequence::NextChild, 1}, std::pair{QKeySequence::PreviousChild, -1}}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { stepTab(step); });
    }
}

void GlassTabWidget::stepTab(int step) {
    // Starting at 1 and stopping before the count tries each other tab once; with no tab or one,
    // the loop is skipped and nothing is divided by zero. If no other tab can be chosen, the
    // current one stays.
    for (int tried = 1; tried < count(); ++tried) {
        // The remainder of a negative number is negative in C++, hence the added count: from tab 0
        // of 4, a step of -1 gives -1, then 3, the last tab.
        const int index = ((currentIndex() + tried * step) % count() + count()) % count();
        if (isTabEnabled(index) && isTabVisible(index)) {
            setCurrentIndex(index);
            return;
        }
    }
}

}  // namespace tavorin
