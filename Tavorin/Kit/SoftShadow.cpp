/*
 * Renders a blurred, tinted silhouette into a pixmap. roundedRect() and circle() place the shape
 * on a canvas with `radius` of room on every side; blurred() draws it as a coverage mask in device
 * pixels, boxBlurAlpha() softens that, and the result becomes the alpha of one flat colour. To
 * line the shadow up with its shape, a caller draws the pixmap `radius` further left and up.
 */
#include "Kit/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace tavorin::SoftShadow {
namespace {

// Three box blurs in each direction come close to a Gaussian of standard deviation radius/2.
void boxBlurAlpha(std::vector<float>& alpha, int width, int height, int box) {
    std::vector<float> line(static_cast<std::size_t>(std::max(width, height)));
    // Averages 2 * box + 1 samples with a running sum, so the cost per pixel does not grow with
    // the box. Samples beyond the ends count as 0, which lets the shape fade out there.
    const auto pass = [&](int count, int length, auto at) {
        for (int n = 0; n < count; ++n) {
            float sum = 0;
            for (int i = -box; i <= box; ++i) sum += (i >= 0 && i < length) ? at(n, i) : 0;
            for (int i = 0; i < length; ++i) {
                // Kept aside until the line is done, because the sum still has to subtract the
                // original values behind i.
                line[static_cast<std::size_t>(i)] = sum / static_cast<float>(2 * box + 1);
                const int out = i - box;
                const int in = i + box + 1;
                // Slides the window one step: with box 1 and i 2 it covers 1 to 3, so 4 comes in
                // and 1 drops out.
                sum += (in < length ? at(n, in) : 0) - (out >= 0 ? at(n, out) : 0);
            }
            for (int i = 0; i < length; ++i) at(n, i) = line[static_cast<std::size_t>(i)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(height, width,
             [&](int y, int x) -> float& { return alpha[static_cast<std::size_t>(y * width + x)]; });
        pass(width, height,
             [&](int x, int y) -> float& { return alpha[static_cast<std::size_t>(y * width + x)]; });
    }
}

QPixmap blurred(const QPainterPath& shape, QSize canvas, int radius, const QColor& color, qreal ratio) {
    // Rounded up so that a fractional size loses no edge: 332 by 82 at a ratio of 1.25 gives 415
    // by 103 pixels.
    const int width = static_cast<int>(std::ceil(canvas.width() * ratio));
    const int height = static_cast<int>(std::ceil(canvas.height() * ratio));
    QImage mask(width, height, QImage::Format_Alpha8);
    // A new QImage holds undefined memory.
    mask.fill(0);
    {
        // The block ends the painter before the mask's pixels are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.fillPath(shape, Qt::black);
    }
    // Floats avoid the rounding that six passes over 8-bit values would pile up.
    std::vector<float> alpha(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[static_cast<std::size_t>(y * width + x)] = mask.constScanLine(y)[x] / 255.0f;
    // A radius of 16 gives a box of 8 at ratio 1 and 12 at 1.5, so the blur looks the same on both
    // screens. The minimum of 1 keeps some blur for tiny radii.
    boxBlurAlpha(alpha, width, height, std::max(1, static_cast<int>(std::lround(radius * ratio / 2.0))));
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The colour's own alpha scales the whole shadow.
            const float a = alpha[static_cast<std::size_t>(y * width + x)] * color.alphaF();
            line[x] = qRgba(color.red(), color.green(), color.blue(),
                            std::clamp(static_cast<int>(a * 255.0f + 0.5f), 0, 255));
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Makes the pixmap draw at its logical size instead of its pixel size.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

// A 300 by 50 shape with radius 16 gives a canvas of 332 by 82, the shape starting at (16, 16).
QPixmap roundedRect(QSize size, qreal cornerRadius, int radius, const QColor& color, qreal devicePixelRatio) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(radius, radius, size.width(), size.height()), cornerRadius, cornerRadius);
    return blurred(shape, size + QSize(2 * radius, 2 * radius), radius, color, devicePixelRatio);
}

QPixmap circle(int diameter, int radius, const QColor& color, qreal devicePixelRatio) {
    QPainterPath shape;
    shape.addEllipse(QRectF(radius, radius, diameter, diameter));
    return blurred(shape, QSize(diameter + 2 * radius, diameter + 2 * radius), radius, color,
                   devicePixelRatio);
}

}  // namespace tavorin::SoftShadow
