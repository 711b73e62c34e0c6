/*
 * Animates a mode change: one widget slides in from the right while fading in, and others fade in
 * where they stand. play() starts one animation from 0 to 1, apply() turns each value into
 * settings of a SlideFade effect on every widget, and settle() takes the effects off, at the end
 * as well as before a new run. Widgets are held weakly, so one deleted during a run is skipped.
 */
#include "Screens/Account/AuthModeTransition.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <algorithm>

#include "Kit/KitAccessibility.h"
#include "Screens/Account/AuthStyle.h"

namespace tavorin {
namespace {

// Draws its widget faded and shifted sideways, without the layout knowing.
class SlideFade final : public QGraphicsEffect {
   public:
    explicit SlideFade(QObject* parent) : QGraphicsEffect(parent) {}

    void set(qreal opacity, qreal offset) {
        opacity_ = opacity;
        offset_ = offset;
        // The offset changes the area the effect covers; without this call Qt would go on using
        // the old bounds and could clip the picture.
        updateBoundingRect();
        update();
    }
    // Covers the original place as well as the shifted one: an offset of 300 extends the right
    // edge by 300, one of -8 the left edge by 8.
    QRectF boundingRectFor(const QRectF& rect) const override {
        return rect.adjusted(std::min<qreal>(0, offset_), 0, std::max<qreal>(0, offset_), 0);
    }

   protected:
    void draw(QPainter* painter) override {
        QPoint origin;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &origin);
        painter->setOpacity(opacity_);
        painter->drawPixmap(QPointF(origin) + QPointF(offset_, 0), picture);
    }

   private:
    qreal opacity_ = 0;
    qreal offset_ = 0;
};

// Turns the animation's progress into elapsed seconds for the spring. It is a free function
// because setCustomType takes a plain function pointer.
qreal modeSpring(qreal progress) {
    return AuthMotion::spring(progress * AuthModeTransition::springMs / 1000.0, 0.45, 0.86);
}

SlideFade* effectOf(QWidget* widget) {
    auto* effect = dynamic_cast<SlideFade*>(widget->graphicsEffect());
    if (!effect) {
        effect = new SlideFade(widget);
        // The widget takes ownership of the effect and deletes any it had before.
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

}  // namespace

AuthModeTransition::AuthModeTransition(QObject* parent) : QObject(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { apply(value.toReal()); });
    connect(&animation_, &QVariantAnimation::finished, this, &AuthModeTransition::settle);
}

void AuthModeTransition::play(QWidget& sliding, const QList<QWidget*>& fading) {
    // Stopping partway does not emit finished, so the previous run's effects are removed by hand
    // before the new widgets are stored.
    animation_.stop();
    settle();
    reduce_ = KitAccessibility::reduceMotion();
    sliding_ = &sliding;
    for (QWidget* widget : fading) fading_.append(widget);
    animation_.setDuration(reduce_ ? reducedMs : springMs);
    if (reduce_) {
        animation_.setEasingCurve(QEasingCurve::OutQuad);
    } else {
        QEasingCurve spring;
        spring.setCustomType(modeSpring);
        animation_.setEasingCurve(spring);
    }
    // Puts the start state in place before the first frame, so the widgets don't flash at their
    // final position.
    apply(0);
    animation_.start();
}

void AuthModeTransition::apply(qreal progress) {
    // Only the opacity is clamped. If the spring runs past 1, the offset may follow: at a width of
    // 400, a progress of 0.25 gives 300, and 1.02 gives -8 at full opacity.
    const qreal opacity = std::clamp<qreal>(progress, 0, 1);
    if (sliding_) {
        offset_ = reduce_ ? 0 : sliding_->width() * (1 - progress);
        effectOf(sliding_)->set(opacity, offset_);
    }
    for (const QPointer<QWidget>& widget : fading_)
        if (widget) effectOf(widget)->set(opacity, 0);
}

// Settled widgets draw without the effect's off-screen pass.
void AuthModeTransition::settle() {
    offset_ = 0;
    // Setting no effect deletes the current one. The lists are emptied below, so a second call
    // finds nothing to do.
    if (sliding_) sliding_->setGraphicsEffect(nullptr);
    for (const QPointer<QWidget>& widget : fading_)
        if (widget) widget->setGraphicsEffect(nullptr);
    sliding_ = nullptr;
    fading_.clear();
}

}  // namespace tavorin
