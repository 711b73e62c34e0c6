#include "Shell/Import/QRImageDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

// Texts as UTF-8 std::string, the form the library moves to.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace tavorin {

std::optional<std::string> QRImageDecoder::decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // The reader keeps Qt's allocation limit: a small file that declares huge dimensions is
    // refused before any pixel memory is taken.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return decode(image);
}

std::optional<std::string> QRImageDecoder::decode(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QImage gray;
    if (image.hasAlphaChannel()) {
        // A code drawn on a transparent background reads as dark on dark without this.
        QImage flattened(image.size(), QImage::Format_RGB32);
        flattened.fill(Qt::white);
        QPainter painter(&flattened);
        painter.drawImage(0, 0, image);
        painter.end();
        gray = flattened.convertToFormat(QImage::Format_Grayscale8);
    } else {
        gray = image.convertToFormat(QImage::Format_Grayscale8);
    }
    if (gray.isNull()) return std::nullopt;

    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        std::string text = result.text();
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

}  // namespace tavorin
