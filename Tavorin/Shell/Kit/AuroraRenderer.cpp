/*
 * Composes a night background with three blurred glows and keeps the result until it would visibly
 * change. The costly blur is drawn once per size and ratio into sprites; a frame then only places
 * them and sets their opacity. Light is rounded to steps and movement to whole pixels, and both
 * form the key that decides whether the last picture can be returned. paint converts the logical
 * target to device pixels and draws that picture.
 */
#include "Shell/Kit/AuroraRenderer.h"

#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "Shell/Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr int lightingSteps = 64;  // finer steps than the eye sees during the 0.8 s change

// Brightness of a disc of radius `radius` blurred with `sigma`, at `distance` from its centre:
// the Gaussian across each chord of the disc, summed along the disc.
qreal blurredDisc(qreal distance, qreal radius, qreal sigma) {
    constexpr int steps = 160;
    const qreal dx = 2 * radius / steps;
    qreal sum = 0;
    for (int i = 0; i < steps; ++i) {
        // The middle of each slice, so the 160 samples lie evenly within the disc.
        const qreal x = -radius + (i + 0.5) * dx;
        // Guards the root against a slightly negative value from rounding near the rim.
        const qreal halfChord = std::sqrt(std::max<qreal>(0, radius * radius - x * x));
        const qreal across = std::erf(halfChord / (sigma * std::sqrt(2.0)));
        const qreal along = std::exp(-(x - distance) * (x - distance) / (2 * sigma * sigma));
        sum += along * across * dx;
    }
    // Scales the sum so that a disc far wider than sigma reaches 1 at its centre; with a radius of
    // two sigma the centre comes to about 0.86. sigma must not be zero.
    return sum / (sigma * std::sqrt(2 * M_PI));
}

// A glow at full opacity; the frame applies its opacity when composing.
QImage glowSprite(const AuroraGlow& glow) {
    const qreal radius = glow.diameter / 2;
    const qreal sigma = AuroraLook::blurSigma(glow.diameter);
    // Three sigma past the rim the blur has all but faded. A diameter of 200 with a sigma of 20
    // gives a reach of 160 and an edge of 320.
    const qreal reach = radius + 3 * sigma;
    const int edge = std::max(2, static_cast<int>(std::ceil(2 * reach)));
    QImage sprite(edge, edge, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QRadialGradient gradient(QPointF(edge / 2.0, edge / 2.0), reach);
    constexpr int stops = 48;
    for (int i = 0; i <= stops; ++i) {
        const qreal at = static_cast<qreal>(i) / stops;
        QColor colour = glow.color;
        // The sum is an approximation and may stray just past 1, which is no valid alpha.
        colour.setAlphaF(static_cast<float>(std::clamp<qreal>(blurredDisc(at * reach, radius, sigma), 0, 1)));
        gradient.setColorAt(at, colour);
    }
    QPainter painter(&sprite);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // Past its last stop the gradient repeats that colour, so the circle keeps the remaining trace
    // out of the corners.
    painter.drawEllipse(QRectF(0, 0, edge, edge));
    return sprite;
}

}  // namespace

// The glows are laid out in logical pixels (the drift is measured in them) and drawn in device pixels.
std::array<AuroraGlow, 3> AuroraRenderer::scaledGlows(QSize pixels, qreal ratio, qreal lit,
                                                      qreal drift) const {
    // At ratio 2 a picture 800 pixels wide is laid out as 400, and an offset of 30 becomes 60
    // pixels. Opacity and colour need no scaling.
    auto glows = AuroraLook::glows(QSizeF(pixels) / ratio, lit, drift);
    for (auto& glow : glows) {
        glow.diameter *= ratio;
        glow.offset *= ratio;
    }
    return glows;
}

void AuroraRenderer::prepareSprites(QSize pixels, qreal ratio) {
    if (pixels == spriteSize_ && ratio == spriteRatio_) return;
    // Sprites are drawn for no light and no drift. Later frames take only opacity and offset from
    // their own layout, so diameter and colour stay as they are here.
    const auto glows = scaledGlows(pixels, ratio, 0, 0);
    for (std::size_t i = 0; i < glows.size(); ++i) {
        sprites_[i] = glowSprite(glows[i]);
        // Offsets run from the picture's centre to the glow's centre. At a width of 800 and no
        // offset, a sprite of 320 starts at 400 - 160 = 240.
        const QPointF centre = QPointF(pixels.width() / 2.0, pixels.height() / 2.0) + glows[i].offset;
        restingPositions_[i] = QPoint(static_cast<int>(std::lround(centre.x() - sprites_[i].width() / 2.0)),
                                      static_cast<int>(std::lround(centre.y() - sprites_[i].height() / 2.0)));
    }
    spriteSize_ = pixels;
    spriteRatio_ = ratio;
}

// The returned reference is to the renderer's own image, which the next call may redraw or
// replace.
const QImage& AuroraRenderer::frame(QSize size, qreal ratio, qreal lit, qreal drift) {
    if (size.isEmpty() || ratio <= 0) {
        frame_ = QImage();
        // Without this reset, a return to the former size could match the old key and hand back
        // the null image.
        frameKey_ = {};
        return frame_;
    }
    prepareSprites(size, ratio);
    // A light of 0.5 gives step 32, and so does 0.503. The layout below uses the step, not the
    // exact light, so that equal keys mean equal pictures.
    const int litStep = static_cast<int>(std::lround(std::clamp<qreal>(lit, 0, 1) * lightingSteps));
    const auto glows = scaledGlows(size, ratio, static_cast<qreal>(litStep) / lightingSteps, drift);
    // Whole-pixel moves from the resting place, so a sub-pixel sway never recomposes.
    FrameKey key{size, ratio, litStep, {}};
    const auto resting = scaledGlows(size, ratio, 0, 0);
    for (std::size_t i = 0; i < glows.size(); ++i) {
        // Only the distance from rest is rounded: 0.4 pixels keeps the sprite in place, 0.6 moves
        // it by one.
        const QPointF moved = glows[i].offset - resting[i].offset;
        key.positions[i] = restingPositions_[i] + QPoint(static_cast<int>(std::lround(moved.x())),
                                                         static_cast<int>(std::lround(moved.y())));
    }
    if (key == frameKey_) return frame_;
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGB32);
    // The image is reused while its size holds, so the fill also wipes the previous glows.
    frame_.fill(PelluxTheme::night());
    {
        QPainter painter(&frame_);
        for (std::size_t i = 0; i < glows.size(); ++i) {
            // Replaces the opacity of the glow before it; the values do not multiply.
            painter.setOpacity(glows[i].opacity);
            painter.drawImage(key.positions[i], sprites_[i]);
        }
    }
    frameKey_ = key;
    return frame_;
}

void AuroraRenderer::paint(QPainter& painter, const QRect& target, qreal lit, qreal drift) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so the picture never has fewer pixels than the target covers: 101 at ratio 1.5 is
    // 151.5 and becomes 152. Drawing into the logical rectangle takes up the difference.
    const QSize pixels(static_cast<int>(std::ceil(target.width() * ratio)),
                       static_cast<int>(std::ceil(target.height() * ratio)));
    const QImage& image = frame(pixels, ratio, lit, drift);
    if (image.isNull()) return;
    painter.drawImage(QRectF(target), image, QRectF(image.rect()));
}

}  // namespace tavorin
