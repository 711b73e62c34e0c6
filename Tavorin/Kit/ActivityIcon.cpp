#include "Kit/ActivityIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <map>
#include <memory>
#include <tuple>

#include "Kit/KitAccessibility.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

namespace {

constexpr int turnMs = 1100;  // one turn, as the orb's busy arc
// The arc advances 10 degrees a frame: as smooth to the eye as every display frame, at a third of
// the repaints, and each frame is drawn once per size.
constexpr int steps = 36;

}  // namespace

struct ActivityIcon::Arc {
    int step = 0;
    std::map<std::tuple<int, int, int, int>, QPixmap> frames;  // by width, height, mode and step
};

namespace {

class ArcEngine final : public QIconEngine {
   public:
    ArcEngine(std::shared_ptr<ActivityIcon::Arc> arc, QColor colour)
        : arc_(std::move(arc)), colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * 0.9);
        const qreal side = std::min(rect.width(), rect.height()) - 2;
        const QRectF box(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side);
        QColor track = colour_;
        track.setAlpha(60);
        painter->setPen(QPen(track, 1.6));
        painter->drawEllipse(box);
        QPen arc(colour_, 1.8);
        arc.setCapStyle(Qt::RoundCap);
        painter->setPen(arc);
        // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
        const int angle = arc_->step * 360 / steps;
        painter->drawArc(box, (90 - angle) * 16, -int(0.28 * 360 * 16));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap& frame = arc_->frames[{size.width(), size.height(), int(mode), arc_->step}];
        if (frame.isNull()) {
            frame = QPixmap(size);
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            paint(&painter, QRect(QPoint(), size), mode, state);
        }
        return frame;
    }
    QIconEngine* clone() const override { return new ArcEngine(arc_, colour_); }

   private:
    std::shared_ptr<ActivityIcon::Arc> arc_;  // shared: a copy of the icon may outlive its driver
    QColor colour_;
};

}  // namespace

ActivityIcon::ActivityIcon(QWidget& target, const QColor& colour)
    : QObject(&target),
      target_(&target),
      arc_(std::make_shared<Arc>()),
      icon_(new ArcEngine(arc_, colour.isValid() ? colour : PelluxTheme::mint())) {
    // A timer at the arc's own pace: an animation would wake the loop at the display's rate
    // and skip most of those frames.
    step_.setTimerType(Qt::PreciseTimer);
    step_.setInterval(turnMs / steps);
    connect(&step_, &QTimer::timeout, this, [this] {
        arc_->step = (arc_->step + 1) % steps;
        if (target_) target_->update(arcArea());
    });
}

QRect ActivityIcon::arcArea() {
    const auto* button = qobject_cast<const QPushButton*>(target_.data());
    if (!button) return target_->rect();
    Placement placement{button->text(), button->font(), button->size(), button->iconSize()};
    if (placed_ == placement) return area_;
    // As the style places it: the icon and the text beside it centred together in the contents.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    constexpr int iconSpacing = 4;
    const int textWidth =
        option.text.isEmpty()
            ? 0
            : button->fontMetrics().boundingRect(contents, Qt::TextShowMnemonic, option.text).width() +
                  iconSpacing;
    const QSize icon = option.iconSize;
    const QRect place(contents.x() + (contents.width() - icon.width() - textWidth) / 2,
                      contents.y() + (contents.height() - icon.height()) / 2, icon.width(), icon.height());
    // A pixel around it for rounding.
    area_ = QStyle::visualRect(button->layoutDirection(), contents, place).adjusted(-1, -1, 1, 1);
    placed_ = std::move(placement);
    return area_;
}

void ActivityIcon::setRunning(bool running) {
    if (running && !KitAccessibility::reduceMotion()) {
        if (!turning()) step_.start();
        return;
    }
    step_.stop();
    arc_->step = 0;
}

}  // namespace tavorin
