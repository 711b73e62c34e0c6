#pragma once
// The sign-in screen's own look: its type scale, the shake of the card after a failure, the
// staggered fade-and-rise of its three blocks on first display, and the text-link buttons.
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace tavorin {

namespace AuthType {
QFont brand();     // 17, semibold, rounded
QFont title();     // 30, bold, rounded
QFont subtitle();  // 14
QFont field();     // 15
QFont link();      // 13, medium
QFont message();   // 13
QFont fine();      // 12
}  // namespace AuthType

namespace AuthMotion {
// The card's sideways offset for a shake trigger: sin(trigger * pi * 4) * 7 pixels, so every
// whole trigger value leaves it in place.
qreal shakeOffset(qreal trigger);
// A critically damped-ish spring of the given response (seconds) and damping fraction, as
// progress 0...1 over time t (seconds); it may overshoot a little.
qreal spring(qreal t, qreal response, qreal damping);
}  // namespace AuthMotion

// Holds one block of the screen and moves it without the layout knowing: sideways for the
// shake, down for the entrance, which also fades it in. The block keeps its size hints.
class AuthBlock final : public QWidget {
    Q_OBJECT
   public:
    static constexpr int rise = 18;
    static constexpr int shakeMs = 400;

    // `delay` is the entrance's start after the block is first shown, in milliseconds.
    AuthBlock(QWidget* content, int delayMs, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Raises the trigger by one in a linear 0.4 s animation: two sine periods and back.
    void shake();
    bool entered() const { return entered_; }
    // Ends the entrance at once, settled. A change of mode does this first: an effect inside
    // the entrance's own effect draws nothing right and leaves its rectangle behind.
    void finishEntrance();
    QPointF offset() const { return {shakeX_, entranceY_}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

   protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    void place();
    void enter();
    void settleEntrance();
    void setEntrance(qreal progress, bool reduceMotion);

    QWidget* content_;
    int delayMs_;
    bool started_ = false;
    bool entered_ = false;
    qreal trigger_ = 0;
    qreal shakeX_ = 0;
    qreal entranceY_ = 0;
    QVariantAnimation shaking_;
    QVariantAnimation entrance_;
    QGraphicsOpacityEffect* fade_ = nullptr;  // only while entering
};

// A text link: the link font in mint (prominent) or the secondary colour, brighter while the
// pointer is over it, faded when pressed or disabled. An optional symbol leads or trails.
class AuthLinkButton final : public QPushButton {
    Q_OBJECT
   public:
    enum class Symbol { none, leading, trailing };

    AuthLinkButton(const QString& text, bool prominent, QWidget* parent = nullptr);
    void setSymbol(const QString& name, Symbol place, const QFont& font);

    // 0.4 when disabled; when enabled 0.55 while pressed, else 1.
    static qreal opacity(bool enabled, bool pressed);
    bool prominent() const { return prominent_; }
    qreal hoverAmount() const { return hover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

   protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

   private:
    void hoverTo(qreal target);

    bool prominent_;
    QString symbol_;
    Symbol place_ = Symbol::none;
    QFont symbolFont_;
    qreal hover_ = 0;
    QVariantAnimation hovering_;
};

}  // namespace tavorin
