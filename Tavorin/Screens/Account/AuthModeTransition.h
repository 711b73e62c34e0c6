#pragma once
// The sign-in card's change of mode: the new title fades in while it moves in from the
// trailing edge, and the new subtitle and a row that appears fade in, on the mode spring
// (response 0.45 s, damping 0.86). Under reduced motion it is a 0.15 s ease-out fade without
// movement. The texts change at once; only their look follows.
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tavorin {

class AuthModeTransition final : public QObject {
    Q_OBJECT
   public:
    static constexpr int springMs = 700;  // the spring has settled by then
    static constexpr int reducedMs = 150;

    explicit AuthModeTransition(QObject* parent = nullptr);

    // `sliding` moves in and fades, `fading` only fade in; a change while one runs starts afresh.
    void play(QWidget& sliding, const QList<QWidget*>& fading);
    bool running() const { return animation_.state() == QAbstractAnimation::Running; }
    // How far right of its place the sliding widget is drawn now, in pixels.
    qreal slideOffset() const { return offset_; }

   private:
    void apply(qreal progress);
    void settle();

    QVariantAnimation animation_;
    bool reduce_ = false;
    qreal offset_ = 0;
    QPointer<QWidget> sliding_;
    QList<QPointer<QWidget>> fading_;
};

}  // namespace tavorin
