/*
 * Paints a mint button whose look moves smoothly from state to state. Pointer, press and enabled
 * changes lead to followState(), which compares targetLook() with shown_, the look on screen, and
 * either sets the new values or starts press_ and hover_; their ticks write into shown_ and
 * repaint. paintEvent() takes scale, opacity and glow from shown_, never from the target. Busy is
 * a separate state, in which a child spinner stands in for the label.
 */
#include "Kit/PrimaryGlowButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "Kit/ActivityIcon.h"
#include "Kit/KitAccessibility.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SoftShadow.h"

namespace tavorin {
namespace {

constexpr qreal cornerRadius = 15;
constexpr int faceHeight = 50;
constexpr int glowRadius = 16;
constexpr int glowDrop = 4;
// Left 16, top 12, right 16, bottom 20: the glow reaches 16 each way but hangs 4 lower, so it
// needs less room above and more below.
const QMargins glowMargins(glowRadius, glowRadius - glowDrop, glowRadius, glowRadius + glowDrop);

constexpr int spinnerSide = 20;

// The progress arc shown on the face in place of the label; only its own square repaints as
// the arc turns.
class Spinner final : public QWidget {
   public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent), activity_(new ActivityIcon(*this, PelluxTheme::onAccent())) {
        setObjectName(QStringLiteral("busySpinner"));
        // The spinner lies over the button's middle; without this it would take the clicks meant
        // for the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(spinnerSide, spinnerSide);
        hide();
    }
    void setRunning(bool running) {
        activity_->setRunning(running);
        setVisible(running);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        activity_->icon().paint(&painter, rect());
    }

   private:
    ActivityIcon* activity_;
};

QFont labelFont() {
    QFont font = KitLook::body();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

PrimaryGlowButton::PrimaryGlowButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), spinner_(new Spinner(this)) {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(labelFont());
    // Starting at the target keeps a new button from animating into its first look.
    shown_ = targetLook();
    press_.setDuration(250);
    // OutBack runs slightly past its end value before settling, which gives the springy release.
    press_.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    hover_.setDuration(200);
    hover_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_.scale = value.toReal();
        update();
    });
    connect(&hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_.glowOpacity = value.toReal();
        update();
    });
    // Qt has already updated isDown() when it emits either signal, so followState() reads the new
    // state.
    connect(this, &QPushButton::pressed, this, &PrimaryGlowButton::followState);
    connect(this, &QPushButton::released, this, &PrimaryGlowButton::followState);
}

PrimaryGlowLook PrimaryGlowButton::targetLook() const {
    return PrimaryGlowLook::of(isEnabled(), isDown(), hovering_, KitAccessibility::reduceMotion());
}

QRectF PrimaryGlowButton::faceRect() const { return QRectF(rect().marginsRemoved(glowMargins)); }

// The label gets 24 on each side, then the glow margins are added: a text 60 wide asks for 60 + 48
// + 32 = 140 by 50 + 32 = 82.
QSize PrimaryGlowButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return QSize(textWidth + 48, faceHeight).grownBy(glowMargins);
}

QSize PrimaryGlowButton::minimumSizeHint() const { return sizeHint(); }

void PrimaryGlowButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    // spinner_ is a plain QWidget in the header because Spinner is local to this file; the
    // constructor puts nothing else there, so the cast holds.
    static_cast<Spinner*>(spinner_)->setRunning(busy);
    update();
}

void PrimaryGlowButton::setHoveringForPicture(bool hovering) { setHovering(hovering); }

void PrimaryGlowButton::setPressedForPicture(bool pressed) {
    setDown(pressed);
    // setDown() emits neither pressed nor released, so the look has to be followed by hand.
    followState();
}

void PrimaryGlowButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    followState();
}

// Opacity follows at once; the scale springs and the glow eases, unless motion is reduced.
void PrimaryGlowButton::followState() {
    const PrimaryGlowLook target = targetLook();
    shown_.opacity = target.opacity;
    const bool reduce = KitAccessibility::reduceMotion();
    // The comparison and the start value use the look on screen, so a release halfway through a
    // press, say at 0.99, runs from 0.99 to 1 without a jump.
    if (target.scale != shown_.scale) {
        press_.stop();
        if (reduce) {
            shown_.scale = target.scale;
        } else {
            press_.setStartValue(shown_.scale);
            press_.setEndValue(target.scale);
            press_.start();
        }
    }
    if (target.glowOpacity != shown_.glowOpacity) {
        hover_.stop();
        if (reduce || !isVisible()) {
            shown_.glowOpacity = target.glowOpacity;
        } else {
            hover_.setStartValue(shown_.glowOpacity);
            hover_.setEndValue(target.glowOpacity);
            hover_.start();
        }
    }
    update();
}

void PrimaryGlowButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QPushButton::enterEvent(event);
}

void PrimaryGlowButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QPushButton::leaveEvent(event);
}

void PrimaryGlowButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) followState();
    QPushButton::changeEvent(event);
}

void PrimaryGlowButton::resizeEvent(QResizeEvent* event) {
    // The glow pixmap fits one face size; paintEvent() builds it anew when it is next needed.
    glow_ = QPixmap();
    // Centred on the face, which sits 4 higher than the widget's own centre because of the unequal
    // margins.
    spinner_->move(faceRect().center().toPoint() - QPoint(spinnerSide / 2, spinnerSide / 2));
    QPushButton::resizeEvent(event);
}

void PrimaryGlowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    // Drawn before the scale is applied, so the glow keeps its size while the face shrinks.
    if (shown_.glowOpacity > 0) {
        if (glow_.isNull())
            glow_ = SoftShadow::roundedRect(face.size().toSize(), cornerRadius, glowRadius,
                                            PelluxTheme::mint(), devicePixelRatioF());
        painter.setOpacity(shown_.glowOpacity);
        // The pixmap has 16 of blur room around the shape. With the face at (16, 12) it lands at
        // (0, 0), the glow's shape 4 below the face.
        painter.drawPixmap(face.topLeft() + QPointF(-glowRadius, -glowRadius + glowDrop), glow_);
    }
    painter.setOpacity(shown_.opacity);
    // Moving the centre to the origin and back makes the face shrink evenly from all sides instead
    // of towards the top left corner.
    painter.translate(face.center());
    painter.scale(shown_.scale, shown_.scale);
    painter.translate(-face.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::mint());
    painter.drawRoundedRect(face, cornerRadius, cornerRadius);
    painter.setPen(PelluxTheme::onAccent());
    painter.setFont(font());
    if (!busy_) painter.drawText(face, Qt::AlignCenter, text());
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Around the resting face, in the glow's room, at full strength even when dimmed.
        painter.resetTransform();
        painter.setOpacity(1);
        KitControlPaint::paintFocusRing(painter, face, cornerRadius);
    }
}

}  // namespace tavorin
