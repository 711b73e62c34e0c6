/*
 * Measures and draws Qt's standard controls, overriding Fusion where the look differs and passing
 * the remaining cases on to QProxyStyle. The methods depend on each other: pixelMetric and
 * sizeFromContents reserve the room, subElementRect and subControlRect divide it, and the draw
 * methods ask for those same rectangles, so a changed measure has to be followed through all three
 * steps. No state is kept between calls; the look comes from the style option, and the widget
 * mostly tells which kind of control is being drawn. Where Fusion should draw with other colours
 * or flags, it gets an altered copy of the option.
 */
#include "Kit/KitStyle.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include "Kit/GlassSurface.h"
#include "Kit/KitControlPaint.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

namespace Paint = KitControlPaint;

// The gap between the text and the switch. Qt reads it through pixelMetric and subElementRect
// takes it off the text, so both have to use this one value.
constexpr int switchSpacing = 12;
constexpr int scrollBarExtent = 10;
constexpr int scrollBarSliderMinimum = 28;
constexpr int progressThickness = 6;
constexpr int pickerMinimumHeight = 32;
constexpr qreal focusRadius = 6;
constexpr qreal menuRadius = 6;
constexpr int ringRoom = 3;           // room inside a control for its focus ring
constexpr int pickerLabelMargin = 2;  // the picker's value stays this clear of its field's edges

// A null widget or one of another class gives false, so a check mark drawn by an item view, for
// example, keeps Fusion's look.
bool isSwitch(const QWidget* widget) { return qobject_cast<const QCheckBox*>(widget) != nullptr; }

// Focus shows once the keyboard moved it in the window, as the desktop does: a click or
// the window's first focus draws no ring.
bool showsFocus(const QStyleOption& option) {
    return option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange;
}

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }

// The width the longest choice of a picker sized to its contents is drawn with; 0 for others.
int longestChoiceWidth(const QComboBox* picker) {
    // A widget that is no combo box arrives here as null from the caller's cast. The 0 then means
    // that nothing has to be widened.
    if (!picker || (picker->sizeAdjustPolicy() != QComboBox::AdjustToContents &&
                    picker->sizeAdjustPolicy() != QComboBox::AdjustToContentsOnFirstShow))
        return 0;
    const QFontMetrics metrics = picker->fontMetrics();
    int longest = 0;
    for (int index = 0; index < picker->count(); ++index) {
        int width = metrics.horizontalAdvance(picker->itemText(index));
        // The 4 pixels are the gap between icon and text. CE_ComboBoxLabel takes off the same
        // amount before it elides, so the two must change together.
        if (!picker->itemIcon(index).isNull()) width += picker->iconSize().width() + 4;
        longest = std::max(longest, width);
    }
    return longest;
}

// Disabled drawing keeps the enabled colours and is dimmed as a whole, so a tinted control
// (a mint toolbar button) reads as the same control, switched off.
struct Dimmed {
    // The opacity is multiplied, not set, so one already on the painter still counts: 0.8 becomes
    // 0.36 for a disabled control. An enabled control only gets the save and restore.
    Dimmed(QPainter& painter, const QStyleOption& option) : painter_(painter) {
        painter_.save();
        if (!(option.state & QStyle::State_Enabled))
            painter_.setOpacity(painter_.opacity() * KitStyle::disabledOpacity);
    }
    // Also undoes whatever else was set on the painter during the scope, such as the clip path of
    // a busy progress bar. A copy would restore twice and upset the painter's stack, hence the
    // deleted copy operations.
    ~Dimmed() { painter_.restore(); }
    Dimmed(const Dimmed&) = delete;
    Dimmed& operator=(const Dimmed&) = delete;

   private:
    QPainter& painter_;
};

// Puts the Active colours of the three text roles into the Disabled group, so a palette whose
// current group is Disabled still yields the enabled text colours. Other roles stay as they are.
QPalette enabledColours(QPalette palette) {
    for (const auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    return palette;
}

// Places the switch at the trailing edge, ringRoom pixels in and centred in height. right() is the
// last pixel inside the rectangle, hence the + 1: in a row covering 0 to 199 the switch ends at
// 196 and three pixels stay free. visualRect mirrors the result for right-to-left layouts.
QRect switchRect(const QRect& rect, Qt::LayoutDirection direction) {
    const QRect indicator(rect.right() - ringRoom - Paint::switchWidth + 1,
                          rect.center().y() - Paint::switchHeight / 2, Paint::switchWidth,
                          Paint::switchHeight);
    return QStyle::visualRect(direction, rect, indicator);
}

void paintMenuCheck(QPainter& painter, const QRect& column, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The points are offsets from the column's centre, so the mark keeps its size of 8.5 by 6.5,
    // pen width aside, however wide the icon column is.
    const QPointF centre = QRectF(column).center();
    painter.drawPolyline(
        QPolygonF({centre + QPointF(-4, 0), centre + QPointF(-1.2, 3), centre + QPointF(4.5, -3.5)}));
    painter.restore();
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style it is given, so nothing has to delete it here.
KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("kit"));
}

// Qt calls this for a widget before it is first shown in this style. Fusion's own polish runs
// first, so the roles and colours set below are not overwritten by it.
void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // A label takes its text colour from WindowText even inside a button (a row drawn by its
    // labels), where Qt would otherwise pick the button's ButtonText and lose a secondary line.
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setForegroundRole(QPalette::WindowText);
    // A picker's popup list shows the menu's dark glass, not the window's night.
    auto* list = qobject_cast<QAbstractItemView*>(widget);
    // The popup's container is a private class of Qt, so it can only be recognised by its class
    // name. Lists elsewhere in a window do not match and keep their palette.
    if (list && list->parentWidget() && list->parentWidget()->inherits("QComboBoxPrivateContainer")) {
        QPalette colours = list->palette();
        for (const auto role : {QPalette::Base, QPalette::Window})
            colours.setColor(role, PelluxTheme::opaqueGlass());
        list->setPalette(colours);
    }
}

// The switch measures apply to real check boxes only; a case that breaks falls to Fusion's value
// at the end. The scroll bar measures hold for every widget.
int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_IndicatorWidth:
            if (isSwitch(widget)) return Paint::switchWidth;
            break;
        case PM_IndicatorHeight:
            if (isSwitch(widget)) return Paint::switchHeight;
            break;
        case PM_CheckBoxLabelSpacing:
            if (isSwitch(widget)) return switchSpacing;
            break;
        case PM_ScrollBarExtent:
            return scrollBarExtent;
        case PM_ScrollBarSliderMin:
            return scrollBarSliderMinimum;
        // The overlap equals the bar's whole extent, so the viewport keeps its full width and the
        // bar lies on top of it. A smaller overlap would take the difference from the content.
        case PM_ScrollView_ScrollBarOverlap:
            return scrollBarExtent;
        default:
            break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_ScrollBar_Transient:  // laid over the content, not beside it
            return true;
        case SH_ComboBox_Popup:  // the popup is a menu of the kit's look over the picker
            return true;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
    // Fusion's answer is the starting point and already contains the values from pixelMetric. The
    // cases below only correct it.
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
        case CT_CheckBox:
            // The width grows once, because switchRect leaves a gap at the trailing edge only. The
            // height grows twice, for the room above and below the centred switch.
            if (isSwitch(widget)) result += QSize(ringRoom, 2 * ringRoom);
            break;
        case CT_ComboBox:
            result.setHeight(std::max(result.height(), pickerMinimumHeight));
            // Qt measures a picker's choices by their ink, narrower than the advance the value
            // is laid out with: the value's field, less its margins, holds the longest choice.
            if (const auto* picker = qstyleoption_cast<const QStyleOptionComboBox*>(option);
                picker && !picker->editable) {
                // The field's width depends on the option's rectangle, which still holds the old
                // geometry, so a copy with the size being worked out is measured instead.
                QStyleOptionComboBox sized = *picker;
                sized.rect = QRect(QPoint(), result);
                const int room = subControlRect(CC_ComboBox, &sized, SC_ComboBoxEditField, widget).width() -
                                 pickerLabelMargin;
                const int longest = longestChoiceWidth(qobject_cast<const QComboBox*>(widget));
                // The picker only grows, never shrinks: with room for 90 pixels and a longest
                // choice of 104, it becomes 14 wider. For pickers not sized to their contents
                // longest is 0, so they stay as they are unless room is negative.
                if (room < longest) result.rwidth() += longest - room;
            }
            break;
        case CT_ProgressBar:
            // Only the thickness is fixed, the length stays Fusion's. A bar that shows its text
            // keeps its full height, since the text would not fit into a slim one.
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
                bar && !bar->textVisible) {
                if (bar->state & State_Horizontal)
                    result.setHeight(progressThickness);
                else
                    result.setWidth(progressThickness);
            }
            break;
        case CT_MenuItem:
            // Nine pixels put the hairline drawn by CE_MenuItem on the fifth, with four free on
            // each side. A separator with text is a section heading and keeps Fusion's height.
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                item && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty())
                result.setHeight(9);
            break;
        default:
            break;
    }
    return result;
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    if (isSwitch(widget)) {
        const QRect rect = option->rect;
        switch (element) {
            case SE_CheckBoxIndicator:
                return switchRect(rect, option->direction);
            case SE_CheckBoxFocusRect:
                return switchRect(rect, option->direction);
            // The whole row toggles the switch, the text and the gap between included.
            case SE_CheckBoxClickRect:
                return rect;
            case SE_CheckBoxContents:
                // What the switch, its ring room and the spacing leave over goes to the text, so
                // exactly switchSpacing pixels lie between the two. Trimming the right side and
                // then mirroring serves both layout directions.
                return visualRect(option->direction, rect,
                                  rect.adjusted(0, 0, -(Paint::switchWidth + ringRoom + switchSpacing), 0));
            default:
                break;
        }
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Divides a scroll bar into slider, groove and the two page areas. Qt uses these rectangles for
// mouse hits as well as for drawing, so what is painted and what can be grabbed stay the same.
QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the groove is the whole bar and the slider moves along all of it.
    const QRect rect = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? rect.width() : rect.height();
    // Widened to 64 bits, because maximum minus minimum can overflow an int when the two lie far
    // apart.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // Without a range the slider fills the bar. Otherwise its share is the page step against the
    // whole document: length 200, range 300 and page step 100 give 100 * 200 / 400 = 50. A page
    // step of 10 would give 6 and is raised to the minimum of 28.
    int sliderLength = length;
    if (range > 0)
        sliderLength = std::max(scrollBarSliderMinimum,
                                int(qint64(bar->pageStep) * length / (range + std::max(bar->pageStep, 1))));
    // A bar shorter than the minimum slider would otherwise get a slider longer than itself and a
    // negative distance to travel below.
    sliderLength = std::min(sliderLength, length);
    // The slider travels over the length it does not cover itself, so the maximum puts its end at
    // the bar's end. In the example above, position 150 of 0 to 300 starts it at 75, leaving 75
    // pixels on either side for the page areas.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - sliderLength, bar->upsideDown);
    const auto along = [&](int from, int extent) {
        return horizontal ? QRect(rect.x() + from, rect.y(), extent, rect.height())
                          : QRect(rect.x(), rect.y() + from, rect.width(), extent);
    };
    QRect result;
    switch (sub) {
        case SC_ScrollBarSlider:
            result = along(start, sliderLength);
            break;
        case SC_ScrollBarGroove:
            result = rect;
            break;
        case SC_ScrollBarSubPage:
            result = along(0, start);
            break;
        case SC_ScrollBarAddPage:
            result = along(start + sliderLength, length - start - sliderLength);
            break;
        default:
            break;  // no lines, no first and last buttons
    }
    // Mirroring affects horizontal bars only: a vertical bar's parts span its full width and land
    // where they were.
    return visualRect(bar->direction, rect, result);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
        case PE_IndicatorCheckBox:
            if (isSwitch(widget)) {
                const Dimmed dimmed(*painter, *option);
                Paint::paintSwitch(*painter, option->rect, option->state & State_On,
                                   option->state & State_MouseOver);
                return;
            }
            break;
        case PE_FrameFocusRect: {
            // Only the keyboard flag is tested here; whether the control has focus at all is for
            // the caller to check, as CE_CheckBox does.
            if (!(option->state & State_KeyboardFocusChange)) return;
            // Half the height as radius gives the ring round ends that follow the switch's shape.
            const qreal radius = isSwitch(widget) ? option->rect.height() / 2.0 : focusRadius;
            Paint::paintFocusRing(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), radius);
            return;
        }
        case PE_PanelButtonTool:
            // A toolbar button ("+") is glass under the pointer or while pressed, never a dark box.
            if (option->state & State_AutoRaise) {
                const Dimmed dimmed(*painter, *option);
                Paint::paintField(*painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5),
                                  option->state & State_MouseOver, option->state & (State_Sunken | State_On));
                return;
            }
            break;
        case PE_PanelMenu:
        case PE_FrameMenu:
            // Opaque: a popup has no compositor's blur behind it.
            painter->fillRect(option->rect, PelluxTheme::opaqueGlass());
            Glass::paintEdge(*painter, option->rect, 0);
            return;
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    switch (element) {
        case CE_CheckBox:
            // Fusion places the parts through its own rectangles; the switch sits at the trailing edge.
            if (const auto* box = qstyleoption_cast<const QStyleOptionButton*>(option);
                box && isSwitch(widget)) {
                // One copy serves both parts: state, text and palette stay those of the check box,
                // and only the rectangle changes between the calls.
                QStyleOptionButton part = *box;
                part.rect = subElementRect(SE_CheckBoxIndicator, box, widget);
                drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
                part.rect = subElementRect(SE_CheckBoxContents, box, widget);
                drawControl(CE_CheckBoxLabel, &part, painter, widget);
                if (box->state & State_HasFocus) {
                    QStyleOptionFocusRect focus;
                    // Copies just the common base of the option. That is enough, because
                    // PE_FrameFocusRect reads only the state and the rectangle, and the latter is
                    // replaced next.
                    focus.QStyleOption::operator=(*box);
                    focus.rect = subElementRect(SE_CheckBoxFocusRect, box, widget);
                    drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
                }
                return;
            }
            break;
        case CE_ShapedFrame:
            // Dividers are translucent hairlines over the glass.
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
                frame && (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
                const QRect rect = option->rect;
                // The line is one pixel thick and centred, however much room the layout gave the
                // frame. Frames of other shapes are left to Fusion.
                const QRect line = frame->frameShape == QFrame::HLine
                                       ? QRect(rect.left(), rect.center().y(), rect.width(), 1)
                                       : QRect(rect.center().x(), rect.top(), 1, rect.height());
                painter->fillRect(line, PelluxTheme::glassEdge());
                return;
            }
            break;
        case CE_ProgressBarGroove: {
            const Dimmed dimmed(*painter, *option);
            Paint::paintCapsule(*painter, option->rect, white(28));
            return;
        }
        case CE_ProgressBarContents:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                const Dimmed dimmed(*painter, *option);
                const QRectF rect = option->rect;
                // Qt's sign for a bar without a known end is a minimum and maximum of 0.
                const bool busy = bar->minimum == 0 && bar->maximum == 0;
                if (busy) {
                    // Fusion's moving stripes, in mint and inside the capsule.
                    QPainterPath capsule;
                    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
                    // Intersecting keeps a clip the painter already has. The clip ends when dimmed
                    // restores the painter, after Fusion has drawn.
                    painter->setClipPath(capsule, Qt::IntersectClip);
                    QStyleOptionProgressBar mint = *bar;
                    mint.palette.setColor(QPalette::Highlight, PelluxTheme::mint());
                    QProxyStyle::drawControl(element, &mint, painter, widget);
                    return;
                }
                const qint64 span = qint64(bar->maximum) - bar->minimum;
                // Computed in 64 bits and then as a double, so extreme limits cannot overflow. For
                // 50 in 0 to 200 the fraction is 0.25, which fills 30 pixels of a 120 wide bar. An
                // empty span counts as no progress.
                const double fraction =
                    span > 0 ? double(qint64(bar->progress) - bar->minimum) / double(span) : 0;
                const qreal filled = std::clamp(fraction, 0.0, 1.0) * rect.width();
                // A bar that was reset holds a value below its minimum. The clamp turns that into
                // 0, and nothing is drawn over the groove.
                if (filled <= 0) return;
                QRectF value = rect;
                // A fill narrower than the bar's height could not have round ends, so in a bar 6
                // high a progress of 2 pixels is drawn 6 wide.
                value.setWidth(std::max(filled, rect.height()));
                Paint::paintCapsule(*painter, visualRect(bar->direction, rect.toRect(), value.toRect()),
                                    PelluxTheme::mint());
                return;
            }
            break;
        case CE_MenuItem:
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                if (item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
                    // A hairline across the whole menu.
                    painter->save();
                    painter->setPen(QPen(PelluxTheme::glassEdge(), 1));
                    const int y = item->rect.center().y();
                    painter->drawLine(item->rect.left() + 1, y, item->rect.right() - 1, y);
                    painter->restore();
                    return;
                }
                QStyleOptionMenuItem glass = *item;
                // A picker's popup marks its current choice by the highlight alone, as Fusion does.
                const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked &&
                                     !qobject_cast<const QComboBox*>(widget);
                // Fusion is told that the entry is not checkable, so it draws no box or mark of
                // its own; the kit's check mark follows once the entry is painted.
                glass.checkType = QStyleOptionMenuItem::NotCheckable;
                glass.checked = false;
                glass.palette.setColor(QPalette::Highlight, white(30));
                glass.palette.setColor(QPalette::HighlightedText, PelluxTheme::ink());
                // The rounded highlight goes down before the text. Clearing State_Selected
                // afterwards keeps Fusion from painting its own rectangle over it. A disabled
                // entry skips this block and gets no rounded highlight.
                if (glass.state & State_Selected && glass.state & State_Enabled) {
                    painter->save();
                    painter->setRenderHint(QPainter::Antialiasing);
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(white(30));
                    painter->drawRoundedRect(QRectF(item->rect).adjusted(3, 1, -3, -1), menuRadius,
                                             menuRadius);
                    painter->restore();
                    glass.state &= ~State_Selected;
                }
                QProxyStyle::drawControl(element, &glass, painter, widget);
                if (checked) {
                    // The mark sits in the icon column, which is at least 20 wide even when the
                    // menu has no icons, and moves to the right side in right-to-left menus.
                    const int column = std::max(item->maxIconWidth, 20);
                    const QRect mark(item->rect.left() + 4, item->rect.top(), column, item->rect.height());
                    paintMenuCheck(*painter, visualRect(item->direction, item->rect, mark),
                                   PelluxTheme::accent());
                }
                return;
            }
            break;
        case CE_ComboBoxLabel:
            // A value wider than the picker (a key's fingerprint) ends in "…", never mid-letter.
            if (const auto* picker = qstyleoption_cast<const QStyleOptionComboBox*>(option);
                picker && !picker->editable) {
                QStyleOptionComboBox elided = *picker;
                // This is the same sum as in sizeFromContents, so a picker sized to its longest
                // choice shows it whole. A field of 100 with an icon of 16 leaves 100 - 2 - 20 =
                // 78 pixels for the text.
                int width = subControlRect(CC_ComboBox, picker, SC_ComboBoxEditField, widget).width() -
                            pickerLabelMargin;
                if (!picker->currentIcon.isNull()) width -= picker->iconSize.width() + 4;
                elided.currentText =
                    picker->fontMetrics.elidedText(picker->currentText, Qt::ElideRight, width);
                QProxyStyle::drawControl(element, &elided, painter, widget);
                return;
            }
            break;
        case CE_PushButtonBevel:
            // A flat button that stays on (a disclosure row, open) shows it by its content, not
            // by Fusion's dark pressed panel.
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                button && button->features & QStyleOptionButton::Flat && button->state & State_On &&
                !(button->state & State_Sunken)) {
                QStyleOptionButton resting = *button;
                resting.state &= ~State_On;
                QProxyStyle::drawControl(element, &resting, painter, widget);
                return;
            }
            break;
        case CE_PushButton:
            // Fusion shows focus on a button's panel; a flat button (toolbars, sheet bars) has
            // none, so it gets the kit's ring.
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                button && button->features & QStyleOptionButton::Flat && showsFocus(*button)) {
                // The button is drawn first so that the ring lies on top. The return matters, as
                // the call at the end would paint the button again over the ring.
                QProxyStyle::drawControl(element, option, painter, widget);
                Paint::paintFocusRing(*painter,
                                      QRectF(option->rect).adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom),
                                      focusRadius);
                return;
            }
            break;
        default:
            break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                            bool enabled, const QString& text, QPalette::ColorRole textRole) const {
    if (enabled) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    painter->save();
    painter->setOpacity(painter->opacity() * disabledOpacity);
    // The text is drawn as enabled, with the enabled colours placed in the Disabled group too, so
    // the lower opacity is the only thing that marks it as disabled.
    QProxyStyle::drawItemText(painter, rect, flags, enabledColours(palette), true, text, textRole);
    painter->restore();
}

QPixmap KitStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                      const QStyleOption* option) const {
    // The other modes, such as the selected one, stay with Fusion.
    if (mode != QIcon::Disabled) return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    QPixmap dimmed(pixmap.size());
    // The size is in device pixels, so the ratio has to be carried over: a 32 pixel icon at ratio
    // 2 is drawn 16 units wide and fills a canvas of 16 units. Without it the icon would cover
    // only a quarter.
    dimmed.setDevicePixelRatio(pixmap.devicePixelRatio());
    // A new pixmap's content is undefined until it is filled.
    dimmed.fill(Qt::transparent);
    QPainter painter(&dimmed);
    painter.setOpacity(disabledOpacity);
    painter.drawPixmap(0, 0, pixmap);
    return dimmed;
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (control == CC_ComboBox) {
        const auto* picker = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (picker && !picker->editable) {
            // Covers the field, the chevrons and the ring. The value is not drawn here: Qt asks
            // for it separately as CE_ComboBoxLabel.
            const Dimmed dimmed(*painter, *option);
            const QRectF field = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            Paint::paintField(*painter, field, option->state & State_MouseOver,
                              option->state & (State_Sunken | State_On));
            const QRect arrow = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
            Paint::paintChevrons(*painter, arrow, PelluxTheme::accent());
            if (showsFocus(*option))
                Paint::paintFocusRing(*painter, field.adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom),
                                      Paint::fieldRadius - ringRoom);
            return;
        }
    }
    if (control == CC_ToolButton && option->state & State_AutoRaise && option->state & State_MouseOver &&
        widget && !widget->rect().contains(widget->mapFromGlobal(QCursor::pos()))) {
        // Qt still counts the pointer on the button when it moved off while a sheet blocked the
        // window (a menu entry opened one): where the pointer is decides.
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            // The base style draws from the copy without the hover flag, so PE_PanelButtonTool
            // paints no glass for a pointer that is elsewhere. The widget's own state is not
            // touched.
            QStyleOptionToolButton away = *tool;
            away.state &= ~State_MouseOver;
            QProxyStyle::drawComplexControl(control, &away, painter, widget);
            return;
        }
    }
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // With nothing to scroll the bar stays invisible. In other cases only the slider is
        // painted, never a groove, as the content shows through beside it.
        if (!bar || bar->maximum <= bar->minimum) return;
        const QRect slider = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const bool active = option->state & (State_MouseOver | State_Sunken | State_On);
        // Thinner while idle; the full width while the pointer is on it or it is dragged.
        const qreal inset = active ? 2 : 3;
        const QRectF thumb = horizontal ? QRectF(slider).adjusted(2, inset, -2, -inset)
                                        : QRectF(slider).adjusted(inset, 2, -inset, -2);
        Paint::paintCapsule(*painter, thumb, white(active ? 140 : 80));
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace tavorin
