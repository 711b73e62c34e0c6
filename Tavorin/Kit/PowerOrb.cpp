/*
 * Paints the orb in layers from a look computed from the mode, while four animations write the
 * blend, halo scale and arc angle that painting reads. A mode change stores the look on screen as
 * the start, then blends to the new one. Looping animations are started and stopped in one place,
 * called on a mode change and on showing; hiding stops everything and jumps to the settled state.
 */
#include "Kit/PowerOrb.h"

#include <QPainter>

#include "Kit/KitAccessibility.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitMotion.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SoftShadow.h"
#include "Kit/Symbols.h"

namespace tavorin {
namespace {

constexpr int haloBlur = 26;
constexpr qreal breathScale = 1.08;
constexpr int discDiameter = 148;
constexpr int spinnerDiameter = 166;
constexpr int symbolSize = 50;

QRectF centred(QPointF centre, qreal diameter) {
    return QRectF(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
}

// Multiplies the alpha already there, so a translucent colour stays in proportion.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

}  // namespace

PowerOrb::PowerOrb(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    from_ = look();
    modeChange_.setDuration(300);
    modeChange_.setEasingCurve(QEasingCurve::InOutQuad);
    modeChange_.setStartValue(0.0);
    modeChange_.setEndValue(1.0);
    connect(&modeChange_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        blend_ = value.toReal();
        update();
    });
    breathe_.setDuration(2 * 2400);
    breathe_.setEasingCurve(KitMotion::reversingEaseInOut());
    breathe_.setStartValue(0.0);
    breathe_.setEndValue(1.0);
    breathe_.setLoopCount(-1);
    connect(&breathe_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The value 0.5 gives a scale of 1.04.
        haloScale_ = 1 + (breathScale - 1) * value.toReal();
        update();
    });
    // No start value here: it is set to the current halo scale just before each start.
    settle_.setDuration(400);
    settle_.setEasingCurve(QEasingCurve::InOutQuad);
    settle_.setEndValue(1.0);
    connect(&settle_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        haloScale_ = value.toReal();
        update();
    });
    spin_.setDuration(1100);
    spin_.setStartValue(0.0);
    // 360 and 0 are the same position, so the loop has no visible jump.
    spin_.setEndValue(360.0);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        spinAngle_ = value.toReal();
        update();
    });
}

PowerOrbLook PowerOrb::look() const { return PowerOrbLook::of(mode_, KitAccessibility::reduceMotion()); }

void PowerOrb::setMode(Mode mode) {
    if (mode == mode_) return;
    // Must run before mode_ changes, since look() reads it. A change that interrupts a blend then
    // continues from the colours on screen.
    from_ = PowerOrbLook::blended(from_, look(), blend_);
    mode_ = mode;
    blend_ = 0;
    modeChange_.stop();
    if (isVisible()) {
        modeChange_.start();
    } else {
        // Nobody sees a hidden orb, so it goes straight to its new look.
        blend_ = 1;
    }
    followMotion();
    update();
}

// Looping motion runs only while shown and only for the parts the mode moves.
void PowerOrb::followMotion() {
    const PowerOrbLook target = look();
    const bool shown = isVisible();
    if (target.spinnerTurning && shown) {
        // A running arc is left alone, so it does not jump back to its start.
        if (spin_.state() != QAbstractAnimation::Running) spin_.start();
    } else {
        spin_.stop();
        spinAngle_ = 0;
    }
    if (target.haloBreathing && shown) {
        // Both animations write haloScale_, so settling must end before breathing starts.
        settle_.stop();
        if (breathe_.state() != QAbstractAnimation::Running) breathe_.start();
    } else if (breathe_.state() == QAbstractAnimation::Running || haloScale_ != 1) {
        breathe_.stop();
        if (shown) {
            // Eases back from wherever the breath stopped instead of snapping to 1.
            settle_.setStartValue(haloScale_);
            settle_.start();
        } else {
            haloScale_ = 1;
        }
    }
}

void PowerOrb::showEvent(QShowEvent*) { followMotion(); }

void PowerOrb::hideEvent(QHideEvent*) {
    spin_.stop();
    breathe_.stop();
    settle_.stop();
    modeChange_.stop();
    blend_ = 1;
    haloScale_ = 1;
    spinAngle_ = 0;
}

// Keeps one pixmap, remade when the tint changes. The returned reference shows the new tint after
// such a call, so draw with it first.
const QPixmap& PowerOrb::halo(const QColor& tint) {
    if (halo_.isNull() || haloTint_ != tint.rgba()) {
        halo_ = SoftShadow::circle(diameter, haloBlur, tint, devicePixelRatioF());
        haloTint_ = tint.rgba();
    }
    return halo_;
}

void PowerOrb::paintEvent(QPaintEvent*) {
    const PowerOrbLook shown = PowerOrbLook::blended(from_, look(), blend_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();

    // The halo's pixmap is made in the settled tint; a blend between tints fades the two.
    const auto drawHalo = [&](const QColor& tint, double opacity) {
        if (opacity <= 0) return;
        const QPixmap& glow = halo(tint);
        // The pixmap's size is in device pixels; dividing by its ratio gives widget units. The
        // source rectangle below stays in device pixels.
        const QSizeF size = QSizeF(glow.size()) / glow.devicePixelRatio() * haloScale_;
        painter.setOpacity(opacity);
        painter.drawPixmap(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), glow,
                           QRectF(glow.rect()));
        painter.setOpacity(1);
    };
    const PowerOrbLook target = look();
    // Only a change of tint needs two halos. Halfway from off to warning they are drawn at 0.05
    // and 0.11; halfway from off to on, one mint halo is drawn at 0.22.
    if (from_.tint.rgb() != target.tint.rgb() && blend_ < 1) {
        drawHalo(from_.tint, from_.haloOpacity * (1 - blend_));
        drawHalo(target.tint, target.haloOpacity * blend_);
    } else {
        drawHalo(target.tint, shown.haloOpacity);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faded(shown.tint, shown.ringOpacity), 1));
    // One less than the diameter, because half of the 1-pixel pen falls outside the path: the
    // stroke's outer edge lands on 182.
    painter.drawEllipse(centred(centre, ringDiameter - 1));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 20));
    painter.drawEllipse(centred(centre, discDiameter));
    if (shown.discFillOpacity > 0) {
        painter.setBrush(faded(PelluxTheme::mint(), shown.discFillOpacity));
        painter.drawEllipse(centred(centre, discDiameter));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(shown.discEdge, 1));
    painter.drawEllipse(centred(centre, discDiameter - 1));

    if (shown.spinnerOpacity > 0) {
        QPen arc(faded(PelluxTheme::mint(), shown.spinnerOpacity), 3, Qt::SolidLine, Qt::RoundCap,
                 Qt::MiterJoin);
        arc.setMiterLimit(10);
        painter.setPen(arc);
        painter.save();
        // Moving the origin to the centre makes the arc turn about it; the restore keeps the
        // symbol upright.
        painter.translate(centre);
        painter.rotate(spinAngle_);
        // The first 28 % of the outline, clockwise from three o'clock.
        painter.drawArc(centred(QPointF(0, 0), spinnerDiameter - 3), 0, -static_cast<int>(0.28 * 360 * 16));
        painter.restore();
    }

    const QPixmap symbol =
        Symbols::pixmap(QStringLiteral("power"), symbolSize, shown.symbolColor, devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - symbolSize / 2.0, centre.y() - symbolSize / 2.0), symbol);
    if (focusRing_) {
        const QRectF ring = centred(centre, ringDiameter + 4);
        // A corner radius of half the width makes the ring a circle.
        KitControlPaint::paintFocusRing(painter, ring, ring.width() / 2);
    }
}

void PowerOrb::setFocusRing(bool shown) {
    if (focusRing_ == shown) return;
    focusRing_ = shown;
    update();
}

}  // namespace tavorin
