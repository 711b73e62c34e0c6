/*
 * Gives the sign-in screen its fonts, its motion and its text links. An AuthBlock carries one
 * content widget and moves it by hand inside itself: the shake writes the sideways offset, the
 * entrance the downward one, and place() turns both into the content's geometry. The first show
 * event starts the entrance, after the block's delay or at once under reduced motion, and
 * settleEntrance() ends it whether it ran out or was cut short. AuthLinkButton paints itself from
 * its enabled, pressed, focus and hover state, the last eased by an animation.
 */
#include "Screens/Account/AuthStyle.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <numbers>

#include "Kit/KitAccessibility.h"
#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"

namespace tavorin {
namespace {

// The desktop has no rounded system face; the kit's own face stands in for it.
QFont sized(int pixels, QFont::Weight weight) {
    QFont font = KitLook::body();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

constexpr int entranceMs = 900;  // the spring has settled by then
constexpr int reducedEntranceMs = 200;
constexpr qreal linkPaddingX = 2;
constexpr int ringRoom = 4;  // beside the text, for the keyboard focus ring
constexpr qreal linkPaddingY = 6;
constexpr int symbolGap = 6;

// A custom easing curve takes a plain function of progress, so progress is turned back into
// seconds here: 0.5 stands for 0.45 s of the 0.9 s run.
qreal entranceSpring(qreal progress) { return AuthMotion::spring(progress * entranceMs / 1000.0, 0.6, 0.85); }

}  // namespace

namespace AuthType {
// Each font here is built on its first call and kept, so KitLook::body() is asked once per role
// and a later change of it would not show.
QFont brand() {
    static const QFont font = sized(17, QFont::DemiBold);
    return font;
}
QFont title() {
    static const QFont font = sized(30, QFont::Bold);
    return font;
}
QFont subtitle() {
    static const QFont font = sized(14, QFont::Normal);
    return font;
}
QFont field() {
    static const QFont font = sized(15, QFont::Normal);
    return font;
}
QFont link() {
    static const QFont font = sized(13, QFont::Medium);
    return font;
}
QFont message() {
    static const QFont font = sized(13, QFont::Normal);
    return font;
}
QFont fine() {
    static const QFont font = sized(12, QFont::Normal);
    return font;
}
}  // namespace AuthType

namespace AuthMotion {

// Trigger 0.125, 50 ms into a shake, gives sin(pi / 2) * 7 = 7 pixels to the right; at 0.25 the
// offset is back at 0 and turns left.
qreal shakeOffset(qreal trigger) { return std::sin(trigger * std::numbers::pi * 4) * 7; }

// Closed form of an underdamped spring that starts at rest at 0 and is drawn to 1. The damping
// must stay below 1: at exactly 1 the divisor damped would be 0. With response 0.6 and damping
// 0.85 the peak is about 1.006 near 0.57 s, and by 0.9 s the value is within 0.001 of 1.
qreal spring(qreal t, qreal response, qreal damping) {
    if (t <= 0) return 0;
    const qreal omega = 2 * std::numbers::pi / response;
    const qreal decay = damping * omega;
    const qreal damped = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

}  // namespace AuthMotion

AuthBlock::AuthBlock(QWidget* content, int delayMs, QWidget* parent)
    : QWidget(parent), content_(content), delayMs_(delayMs) {
    content_->setParent(this);
    content_->installEventFilter(this);
    // The outer layout sees only the block, so the block has to stretch and shrink as its content
    // would.
    setSizePolicy(content_->sizePolicy());
    shaking_.setDuration(shakeMs);
    shaking_.setEasingCurve(QEasingCurve::Linear);
    connect(&shaking_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        trigger_ = value.toReal();
        shakeX_ = AuthMotion::shakeOffset(trigger_);
        place();
    });
    connect(&shaking_, &QVariantAnimation::finished, this, [this] {
        // The sine of a whole trigger leaves a tiny floating-point residue; this makes offset()
        // exactly 0 again.
        shakeX_ = 0;
        place();
    });
    // Hidden and lowered until the entrance runs.
    fade_ = new QGraphicsOpacityEffect(content_);
    fade_->setOpacity(0);
    content_->setGraphicsEffect(fade_);
    entranceY_ = KitAccessibility::reduceMotion() ? 0 : rise;
}

// A shake may cut off a running one. Rounding the trigger starts the new run from a whole value,
// where the offset is 0: stopped at 0.4 it runs 0 to 1, stopped at 0.6 it runs 1 to 2.
void AuthBlock::shake() {
    shaking_.stop();
    const qreal from = std::round(trigger_);
    shaking_.setStartValue(from);
    shaking_.setEndValue(from + 1);
    shaking_.start();
}

// The block has no layout inside, so the size questions are passed to the content by hand.
QSize AuthBlock::sizeHint() const { return content_->sizeHint(); }
QSize AuthBlock::minimumSizeHint() const { return content_->minimumSizeHint(); }
bool AuthBlock::hasHeightForWidth() const { return content_->hasHeightForWidth(); }
int AuthBlock::heightForWidth(int width) const { return content_->heightForWidth(width); }

void AuthBlock::resizeEvent(QResizeEvent*) { place(); }

void AuthBlock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;  // shown again: the entrance is not replayed
    started_ = true;
    if (KitAccessibility::reduceMotion())
        enter();  // a short fade, together, without delay
    else
        QTimer::singleShot(delayMs_, this, &AuthBlock::enter);
}

bool AuthBlock::eventFilter(QObject* watched, QEvent* event) {
    // Without a layout, nothing else tells the outer layout that the content's size hint changed,
    // for instance when a row in it appears.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

// Both offsets are applied each time, so a shake during the entrance adds to it instead of undoing
// it.
void AuthBlock::place() { content_->setGeometry(QRect(QPoint(qRound(shakeX_), qRound(entranceY_)), size())); }

// The delayed call can arrive after finishEntrance() has settled the block, hence the check first.
// The motion setting is read anew, as it may have changed since construction.
void AuthBlock::enter() {
    if (entered_) return;
    const bool reduce = KitAccessibility::reduceMotion();
    entrance_.setDuration(reduce ? reducedEntranceMs : entranceMs);
    entrance_.setStartValue(0.0);
    entrance_.setEndValue(1.0);
    if (reduce)
        entrance_.setEasingCurve(QEasingCurve::OutCubic);
    else
        entrance_.setEasingCurve([] {
            QEasingCurve curve;
            curve.setCustomType(entranceSpring);
            return curve;
        }());
    connect(&entrance_, &QVariantAnimation::valueChanged, this,
            [this, reduce](const QVariant& value) { setEntrance(value.toReal(), reduce); });
    connect(&entrance_, &QVariantAnimation::finished, this, &AuthBlock::settleEntrance);
    entrance_.start();
}

void AuthBlock::finishEntrance() {
    if (entered_) return;
    started_ = true;  // a start still waiting for its delay finds the entrance over
    // Stopping short of the end does not emit finished, so the settling is called directly.
    entrance_.stop();
    settleEntrance();
}

void AuthBlock::settleEntrance() {
    setEntrance(1, KitAccessibility::reduceMotion());
    // Settled: the block draws without the effect's off-screen pass from now on.
    content_->setGraphicsEffect(nullptr);
    // Replacing the effect deleted the old one. With the pointer cleared, setEntrance() leaves the
    // opacity alone.
    fade_ = nullptr;
    entered_ = true;
}

// The spring can pass 1, so the opacity is clamped while the position may go slightly above its
// place. At progress 0.5 the content is 9 pixels low.
void AuthBlock::setEntrance(qreal progress, bool reduceMotion) {
    if (fade_) fade_->setOpacity(std::clamp(progress, 0.0, 1.0));
    entranceY_ = reduceMotion ? 0 : rise * (1 - progress);
    place();
}

AuthLinkButton::AuthLinkButton(const QString& text, bool prominent, QWidget* parent)
    : QPushButton(text, parent), prominent_(prominent) {
    setAutoDefault(false);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(AuthType::link());
    setAccessibleName(text);
    hovering_.setDuration(150);
    hovering_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&hovering_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hover_ = value.toReal();
        update();
    });
}

// Only the font's height counts for the symbol: it sets the side of the square kept free for it.
void AuthLinkButton::setSymbol(const QString& name, Symbol place, const QFont& font) {
    symbol_ = name;
    place_ = place;
    symbolFont_ = font;
    updateGeometry();
}

qreal AuthLinkButton::opacity(bool enabled, bool pressed) {
    if (!enabled) return 0.4;
    return pressed ? 0.55 : 1.0;
}

QSize AuthLinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    if (place_ != Symbol::none) width += symbolGap + QFontMetrics(symbolFont_).height();
    return {width + 2 * (int(linkPaddingX) + ringRoom), metrics.height() + 2 * int(linkPaddingY)};
}

void AuthLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity(isEnabled(), isDown()));
    QColor colour = prominent_ ? PelluxTheme::mint() : SystemColors::secondary();
    // Brightness raised towards white by the hover amount (0.15 at most).
    const qreal lift = 0.15 * hover_;
    // Each channel covers part of its distance to 1: at full hover 0.6 becomes 0.6 + 0.4 * 0.15 =
    // 0.66. Alpha stays as it is.
    colour.setRgbF(colour.redF() + (1 - colour.redF()) * lift, colour.greenF() + (1 - colour.greenF()) * lift,
                   colour.blueF() + (1 - colour.blueF()) * lift, colour.alphaF());
    const QFontMetrics metrics(font());
    const int symbolSize = place_ == Symbol::none ? 0 : QFontMetrics(symbolFont_).height();
    const int textWidth = metrics.horizontalAdvance(text());
    const int whole = textWidth + (symbolSize ? symbolGap + symbolSize : 0);
    // Text and symbol are centred as one run, and x walks along it. With width 120, text 60 and
    // symbol 16 the run is 82 and starts at 19; a leading symbol puts the text at 41, a trailing
    // one is drawn at 85.
    int x = (width() - whole) / 2;
    const auto drawSymbol = [&] {
        const QPixmap symbol = Symbols::pixmap(symbol_, symbolSize, colour, devicePixelRatioF());
        painter.drawPixmap(QPoint(x, (height() - symbolSize) / 2), symbol);
        x += symbolSize + symbolGap;
    };
    if (place_ == Symbol::leading) drawSymbol();
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + symbolGap;
    if (place_ == Symbol::trailing) drawSymbol();
    // The ring shows only once the focus has been moved by keyboard in this window, and at full
    // opacity even while the text is faded.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setOpacity(1);
        KitControlPaint::paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), 6);
    }
}

void AuthLinkButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    hoverTo(1);
}

void AuthLinkButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    hoverTo(0);
}

// Starts from the present amount, so a pointer that leaves halfway through the brightening causes
// no jump.
void AuthLinkButton::hoverTo(qreal target) {
    hovering_.stop();
    hovering_.setStartValue(hover_);
    hovering_.setEndValue(target);
    hovering_.start();
}

}  // namespace tavorin
