#pragma once
// The aurora's pixels, cached per size: each glow is rendered once as a blurred sprite, and
// a whole frame is composed only when the glows moved by a pixel or the lighting changed.
// Painting an unchanged frame is one opaque blit. Renderers share their sprites and frames
// with every other renderer of the same size (the window's tabs and forms show the same
// still backdrop): each set of pixels is held once, while some renderer holds it. Main thread.
#include <QImage>
#include <QSize>
#include <array>
#include <memory>

#include "Kit/AuroraLook.h"

class QPainter;

namespace tavorin {

class AuroraRenderer {
   public:
    // The frame of `pixels` device pixels (`ratio` of them per logical pixel) at the given
    // lighting and drift (both 0 to 1).
    const QImage& frame(QSize pixels, qreal ratio, qreal lit, qreal drift);
    void paint(QPainter& painter, const QRect& target, qreal lit, qreal drift);
    // Lets go of the sprites and the scratch canvas and keeps only the frame: a backdrop at rest
    // composes again only for a new size or lighting, from sprites another renderer of that size
    // holds, or made anew.
    void releaseSprites();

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
    // The glows of one canvas size, each blurred once.
    struct Sprites {
        QSize size;
        qreal ratio = 0;
        std::array<QImage, 3> images;
    };

    std::array<AuroraGlow, 3> scaledGlows(QSize pixels, qreal ratio, qreal lit, qreal drift) const;
    const Sprites& sprites(QSize pixels, qreal ratio);
    // The image to compose `size` into: the frame held now, unless another renderer shares it.
    QImage& frameToCompose(QSize size);

    std::shared_ptr<const Sprites> sprites_;
    QImage canvas_;
    std::shared_ptr<QImage> frame_;
    FrameKey frameKey_;
};

}  // namespace tavorin
