/*
 * Draws a turning arc as an icon. An endless animation writes its angle into a shared number and
 * asks the target widget to repaint; the icon engine reads that number at each paint. Copies of
 * the icon share the number and so show the same position.
 */
#include "Shell/Kit/ActivityIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "Shell/Kit/KitAccessibility.h"
#include "Shell/Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr int turnMs = 1100;  // one turn, as the orb's busy arc

class ArcEngine final : public QIconEngine {
   public:
    explicit ArcEngine(std::shared_ptr<const double> angle) : angle_(std::move(angle)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Multiplied, so an opacity the caller has already set still counts.
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * 0.9);
        // The pen is centred on the outline, so 0.9 of the 1.8 wide stroke falls outside the box;
        // the box is made two smaller for it.
        const qreal side = std::min(rect.width(), rect.height()) - 2;
        const QRectF box(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side);
        QColor track = PelluxTheme::mint();
        track.setAlpha(60);
        painter->setPen(QPen(track, 1.6));
        painter->drawEllipse(box);
        // Angle 0 starts at 90 degrees, twelve o'clock, and angle 90 at three o'clock, so the arc
        // turns clockwise. The negative span of about 100 degrees runs clockwise too.
        QPen arc(PelluxTheme::mint(), 1.8);
        arc.setCapStyle(Qt::RoundCap);
        painter->setPen(arc);
        // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
        painter->drawArc(box, int((90 - *angle_) * 16), -int(0.28 * 360 * 16));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap image(size);
        // A new pixmap has undefined content, so it is cleared first. The result holds the angle
        // of this moment and does not turn by itself.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return image;
    }
    QIconEngine* clone() const override { return new ArcEngine(angle_); }

   private:
    std::shared_ptr<const double> angle_;  // shared: a copy of the icon may outlive its driver
};

}  // namespace

ActivityIcon::ActivityIcon(QWidget& target)
    : QObject(&target), target_(&target), angle_(std::make_shared<double>(0)), icon_(new ArcEngine(angle_)) {
    // 0 and 360 draw the same picture, so the endless loop shows no jump.
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(turnMs);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        *angle_ = value.toDouble();
        if (target_) target_->update();
    });
}

void ActivityIcon::setRunning(bool running) {
    // With reduced motion a start request falls through to the stop below, which also ends a turn
    // already under way and leaves the arc at twelve o'clock.
    if (running && !KitAccessibility::reduceMotion()) {
        if (!turning()) turn_.start();
        return;
    }
    turn_.stop();
    *angle_ = 0;
}

}  // namespace tavorin
