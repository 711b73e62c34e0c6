#pragma once
// The aurora's pixels, cached per size: each glow is rendered once as a blurred sprite, and
// a whole frame is composed only when the glows moved by a pixel or the lighting changed.
// Painting an unchanged frame is one opaque blit.
#include <QImage>
#include <QSize>
#include <array>

#include "Kit/AuroraLook.h"

class QPainter;

namespace tavorin {

class AuroraRenderer {
   public:
    // The frame of `pixels` device pixels (`ratio` of them per logical pixel) at the given
    // lighting and drift (both 0 to 1).
    const QImage& frame(QSize pixels, qreal ratio, qreal lit, qreal drift);
    void paint(QPainter& painter, const QRect& target, qreal lit, qreal drift);

    // The sway moves every glow together in steps of under a pixel (the widest sway is 30).
    static constexpr int driftSteps = 32;
    static int driftStep(qreal drift);

   private:
    struct FrameKey {
        QSize size;
        qreal ratio = 0;
        int lit = -1;
        std::array<QPoint, 3> positions;
        friend bool operator==(const FrameKey&, const FrameKey&) = default;
    };

    std::array<AuroraGlow, 3> scaledGlows(QSize pixels, qreal ratio, qreal lit, qreal drift) const;
    void prepareSprites(QSize pixels, qreal ratio);

    QSize spriteSize_;
    qreal spriteRatio_ = 0;
    std::array<QImage, 3> sprites_;
    std::array<QPoint, 3> restingPositions_;
    QImage canvas_;
    QImage frame_;
    FrameKey frameKey_;
};

}  // namespace tavorin
