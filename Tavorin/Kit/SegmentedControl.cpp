/*
 * Builds a single-choice control from checkable buttons. The QButtonGroup keeps one segment
 * checked and maps buttons to ids: its idClicked becomes chosen(), while its idToggled resets
 * which segments Tab can reach. Painting is shared: the control draws the track and the focus
 * ring, and the segments lie above it and draw their own fill and text.
 */
#include "Kit/SegmentedControl.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include "Kit/KitControlPaint.h"
#include "Kit/KitStyle.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr qreal trackRadius = 9;
// The track's radius less the inset, 9 - 2 = 7, so both curves run parallel.
constexpr qreal segmentRadius = 7;
constexpr int inset = 2;  // between the track's edge and a segment
constexpr int segmentHeight = 32;
constexpr int segmentPadding = 14;
constexpr int ringRoom = 3;  // around the track, for the focus ring

// Paints itself without the style's button drawing, so checked, hovered, held and disabled each
// have to be handled in paintEvent().
class Segment final : public QPushButton {
   public:
    Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(segmentHeight);
    }

    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2 * segmentPadding, segmentHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

   protected:
    // The control rings its whole track while a segment has the keyboard's focus.
    void focusInEvent(QFocusEvent* event) override {
        QPushButton::focusInEvent(event);
        // Relies on a parent being there; addSegment() creates each segment as a child of the
        // control.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPushButton::focusOutEvent(event);
        parentWidget()->update();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The opacity set on the control's painter does not reach its children, so a segment dims
        // itself.
        if (!isEnabled()) painter.setOpacity(KitStyle::disabledOpacity);
        const QRectF face = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PelluxTheme::accent());
            painter.drawRoundedRect(face, segmentRadius, segmentRadius);
        } else if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, isDown() ? 40 : 22));
            painter.drawRoundedRect(face, segmentRadius, segmentRadius);
        }
        QFont font = this->font();
        if (isChecked()) font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(isChecked() ? PelluxTheme::onAccent() : PelluxTheme::ink());
        // Elided in the weight being drawn. At its size hint a segment has 2 * 14 - 2 * 2 = 24 to
        // spare, which takes up the wider DemiBold text.
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - 2 * inset));
    }
};

}  // namespace

SegmentedControl::SegmentedControl(const QString& identifier, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), segments_(new QButtonGroup(this)), row_(new QHBoxLayout(this)) {
    setObjectName(identifier);
    setAccessibleName(accessibleName);
    row_->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
    // The gap between neighbours comes from the segments' insets, 2 + 2 = 4.
    row_->setSpacing(0);
    segments_->setExclusive(true);
    connect(segments_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
    // Tab reaches the chosen segment only; the arrows reach the others.
    connect(segments_, &QButtonGroup::idToggled, this, [this](int, bool) {
        // With nothing chosen all segments stay in the Tab order, or the keyboard could not get
        // in. A change of choice toggles two buttons and runs this twice; setting every segment
        // afresh makes their order irrelevant.
        const bool anyChosen = segments_->checkedButton() != nullptr;
        for (QAbstractButton* segment : segments_->buttons())
            segment->setFocusPolicy(!anyChosen || segment->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    });
}

// Ids should be unique and not negative, since -1 means "none" to QButtonGroup. Add the segments
// before calling setCurrent(): focus policies are set when a segment toggles, and one added later
// keeps its default until the next toggle.
QPushButton* SegmentedControl::addSegment(const QString& text, const QString& identifier, int id) {
    auto* segment = new Segment(text, this);
    segment->setObjectName(identifier);
    segment->setAccessibleName(text);
    segments_->addButton(segment, id);
    row_->addWidget(segment, 1);
    return segment;
}

void SegmentedControl::setCurrent(int id) {
    // An unknown id leaves the choice as it is. setChecked() emits toggled but not clicked, so the
    // focus policies follow while chosen() stays silent.
    if (QAbstractButton* segment = segments_->button(id)) segment->setChecked(true);
}

// Gives -1 while no segment is chosen.
int SegmentedControl::current() const { return segments_->checkedId(); }

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(KitStyle::disabledOpacity);
    // The extra half pixel puts the middle of the 1 wide outline on pixel centres, which keeps it
    // sharp.
    const QRectF track =
        QRectF(rect()).adjusted(ringRoom + 0.5, ringRoom + 0.5, -ringRoom - 0.5, -ringRoom - 0.5);
    painter.setPen(QPen(PelluxTheme::glassEdge(), 1));
    painter.setBrush(PelluxTheme::rowGlass());
    painter.drawRoundedRect(track, trackRadius, trackRadius);
    // As everywhere in the kit: a ring once the keyboard moved the focus here.
    QWidget* focused = focusWidget();
    // initFrom() takes the keyboard flag from the window. hasFocus() is needed as well, because
    // focusWidget() still names the last focused child when focus has gone elsewhere.
    QStyleOption state;
    state.initFrom(this);
    if (focused && focused->hasFocus() && isAncestorOf(focused) &&
        state.state & QStyle::State_KeyboardFocusChange)
        KitControlPaint::paintFocusRing(painter, track, trackRadius);
}

}  // namespace tavorin
