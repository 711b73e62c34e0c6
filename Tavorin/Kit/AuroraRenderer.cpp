#include "Kit/AuroraRenderer.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Kit/PelluxTheme.h"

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
        const qreal x = -radius + (i + 0.5) * dx;
        const qreal halfChord = std::sqrt(std::max<qreal>(0, radius * radius - x * x));
        const qreal across = std::erf(halfChord / (sigma * std::sqrt(2.0)));
        const qreal along = std::exp(-(x - distance) * (x - distance) / (2 * sigma * sigma));
        sum += along * across * dx;
    }
    return sum / (sigma * std::sqrt(2 * M_PI));
}

// How far a glow's light reaches from its centre: the disc and three sigmas of its blur.
qreal spriteReach(const AuroraGlow& glow) {
    return glow.diameter / 2 + 3 * AuroraLook::blurSigma(glow.diameter);
}
// The side of its square sprite.
int spriteEdge(const AuroraGlow& glow) {
    return std::max(2, static_cast<int>(std::ceil(2 * spriteReach(glow))));
}

// A glow with its opacity baked in; only the first glow's changes with the lighting, and the
// frame applies that one's share when composing.
QImage glowSprite(const AuroraGlow& glow, qreal opacity) {
    const qreal radius = glow.diameter / 2;
    const qreal sigma = AuroraLook::blurSigma(glow.diameter);
    const qreal reach = spriteReach(glow);
    const int edge = spriteEdge(glow);
    QImage sprite(edge, edge, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QRadialGradient gradient(QPointF(edge / 2.0, edge / 2.0), reach);
    constexpr int stops = 48;
    for (int i = 0; i <= stops; ++i) {
        const qreal at = static_cast<qreal>(i) / stops;
        QColor colour = glow.color;
        colour.setAlphaF(
            static_cast<float>(opacity * std::clamp<qreal>(blurredDisc(at * reach, radius, sigma), 0, 1)));
        gradient.setColorAt(at, colour);
    }
    // The glow is symmetric about both axes: one quarter is drawn, the others are its mirrors.
    const int half = (edge + 1) / 2;
    {
        QPainter painter(&sprite);
        painter.setClipRect(0, 0, half, half);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(0, 0, edge, edge));
    }
    for (int y = 0; y < half; ++y) {
        auto* top = reinterpret_cast<QRgb*>(sprite.scanLine(y));
        for (int x = 0; x < half; ++x) top[edge - 1 - x] = top[x];
        std::copy(top, top + edge, reinterpret_cast<QRgb*>(sprite.scanLine(edge - 1 - y)));
    }
    return sprite;
}

// Where the sprite of a glow (at full lighting, at rest) has its top left corner on `canvas`.
QPoint restingPosition(QSize canvas, const AuroraGlow& glow) {
    const QPointF centre = QPointF(canvas.width() / 2.0, canvas.height() / 2.0) + glow.offset;
    const qreal half = spriteEdge(glow) / 2.0;
    return {static_cast<int>(std::lround(centre.x() - half)),
            static_cast<int>(std::lround(centre.y() - half))};
}

// What renderers share, found by what it was made for while some renderer still holds it.
template <typename Key, typename Value>
class HeldByKey {
   public:
    std::shared_ptr<Value> find(const Key& key) const {
        for (const auto& [madeFor, value] : entries_)
            if (madeFor == key)
                if (std::shared_ptr<Value> held = value.lock()) return held;
        return nullptr;
    }
    // Forgets what `value` was made for before: a frame is composed again in place.
    void add(const Key& key, const std::shared_ptr<Value>& value) {
        std::erase_if(entries_, [&value](const Entry& entry) {
            return entry.second.expired() ||
                   (!entry.second.owner_before(value) && !value.owner_before(entry.second));
        });
        entries_.emplace_back(key, value);
    }

   private:
    using Entry = std::pair<Key, std::weak_ptr<Value>>;
    std::vector<Entry> entries_;
};

}  // namespace

// The glows are laid out in logical pixels (the drift is measured in them) and drawn in device pixels.
std::array<AuroraGlow, 3> AuroraRenderer::scaledGlows(QSize pixels, qreal ratio, qreal lit,
                                                      qreal drift) const {
    auto glows = AuroraLook::glows(QSizeF(pixels) / ratio, lit, drift);
    for (auto& glow : glows) {
        glow.diameter *= ratio;
        glow.offset *= ratio;
    }
    return glows;
}

const AuroraRenderer::Sprites& AuroraRenderer::sprites(QSize pixels, qreal ratio) {
    if (sprites_ && sprites_->size == pixels && sprites_->ratio == ratio) return *sprites_;
    static HeldByKey<std::pair<QSize, qreal>, const Sprites> shared;
    const std::pair key(pixels, ratio);
    sprites_ = shared.find(key);
    if (sprites_) return *sprites_;
    auto made = std::make_shared<Sprites>();
    made->size = pixels;
    made->ratio = ratio;
    const auto glows = scaledGlows(pixels, ratio, 1, 0);
    for (std::size_t i = 0; i < glows.size(); ++i) made->images[i] = glowSprite(glows[i], glows[i].opacity);
    sprites_ = std::move(made);
    shared.add(key, sprites_);
    return *sprites_;
}

void AuroraRenderer::releaseSprites() {
    sprites_.reset();
    canvas_ = QImage();
}

QImage& AuroraRenderer::frameToCompose(QSize size) {
    if (!frame_ || frame_.use_count() > 1 || frame_->size() != size)
        frame_ = std::make_shared<QImage>(size, QImage::Format_RGB32);
    return *frame_;
}

const QImage& AuroraRenderer::frame(QSize size, qreal ratio, qreal lit, qreal drift) {
    static const QImage none;
    if (size.isEmpty() || ratio <= 0) {
        frame_.reset();
        frameKey_ = {};
        return none;
    }
    // The glows are composed at half resolution: blurred over a fifth of the width, they lose
    // nothing, and the frame then costs a quarter of the blending.
    const QSize canvasSize((size.width() + 1) / 2, (size.height() + 1) / 2);
    const qreal canvasRatio = ratio / 2;
    const int litStep = static_cast<int>(std::lround(std::clamp<qreal>(lit, 0, 1) * lightingSteps));
    // The sway moves all glows together, in steps of under a pixel.
    const qreal drifted = static_cast<qreal>(driftStep(drift)) / driftSteps;
    const auto glows =
        scaledGlows(canvasSize, canvasRatio, static_cast<qreal>(litStep) / lightingSteps, drifted);
    const auto full = scaledGlows(canvasSize, canvasRatio, 1, 0);
    // Whole-pixel moves from the resting place, so a sub-pixel sway never recomposes.
    FrameKey key{size, ratio, litStep, {}};
    const auto resting = scaledGlows(canvasSize, canvasRatio, 0, 0);
    for (std::size_t i = 0; i < glows.size(); ++i) {
        const QPointF moved = glows[i].offset - resting[i].offset;
        key.positions[i] =
            restingPosition(canvasSize, full[i]) +
            QPoint(static_cast<int>(std::lround(moved.x())), static_cast<int>(std::lround(moved.y())));
    }
    if (frame_ && key == frameKey_) return *frame_;
    static HeldByKey<FrameKey, QImage> shared;
    if (std::shared_ptr<QImage> shown = shared.find(key)) {
        frame_ = std::move(shown);
        frameKey_ = key;
        return *frame_;
    }
    const Sprites& glowSprites = sprites(canvasSize, canvasRatio);
    if (canvas_.size() != canvasSize) canvas_ = QImage(canvasSize, QImage::Format_RGB32);
    canvas_.fill(PelluxTheme::night());
    {
        QPainter painter(&canvas_);
        for (std::size_t i = 0; i < glows.size(); ++i) {
            painter.setOpacity(glows[i].opacity / full[i].opacity);
            painter.drawImage(key.positions[i], glowSprites.images[i]);
        }
    }
    {
        QPainter painter(&frameToCompose(size));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, canvasSize.width() * 2, canvasSize.height() * 2), canvas_);
    }
    frameKey_ = key;
    shared.add(key, frame_);
    return *frame_;
}

int AuroraRenderer::driftStep(qreal drift) {
    return static_cast<int>(std::lround(std::clamp<qreal>(drift, 0, 1) * driftSteps));
}

void AuroraRenderer::paint(QPainter& painter, const QRect& target, qreal lit, qreal drift) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(static_cast<int>(std::ceil(target.width() * ratio)),
                       static_cast<int>(std::ceil(target.height() * ratio)));
    const QImage& image = frame(pixels, ratio, lit, drift);
    if (image.isNull()) return;
    painter.drawImage(QRectF(target), image, QRectF(image.rect()));
}

}  // namespace tavorin
