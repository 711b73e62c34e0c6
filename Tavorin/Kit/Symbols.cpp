/*
 * Renders named SVG resources into tinted pixmaps and keeps them in one static cache. A request
 * checks the name, looks in the cache, and on a miss renders the file, recolours it and stores the
 * result. Icons take the same path through an engine that asks for a pixmap at each paint. The
 * name check also registers the resources, so it has to come before a resource is opened. The
 * cache has no lock, so calls belong on the GUI thread.
 */
#include "Kit/Symbols.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>

// The resources of a static library register only when something names them.
static void registerSymbolResources() {
    // The initialiser runs once, on the first call. Q_INIT_RESOURCE cannot be used inside a
    // namespace, so this function stays at global scope.
    static const bool registered = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    (void)registered;
}

namespace tavorin::Symbols {
namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Black becomes the tint and white becomes transparent; the icon's own alpha is kept.
QImage tinted(const QImage& drawn, const QColor& tint) {
    // The colours must be read without premultiplied alpha: there, a half-covered white pixel
    // would look grey and keep some ink.
    QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    const float tintAlpha = tint.alphaF();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // Darkness scales the alpha. An opaque pixel of grey 55 has ink 200, so it gets alpha
            // 200 under an opaque tint and 100 under a half-transparent one.
            const int ink = 255 - qGray(pixel);
            const int alpha = static_cast<int>(std::lround(qAlpha(pixel) * ink / 255.0 * tintAlpha));
            line[x] = qRgba(tint.red(), tint.green(), tint.blue(), alpha);
        }
    }
    return image;
}

struct CacheKey {
    QString name;
    int pixels;
    QRgb tint;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

// QHash finds this through argument-dependent lookup, so it stays in the key's namespace.
size_t qHash(const CacheKey& key, size_t seed) { return qHashMulti(seed, key.name, key.pixels, key.tint); }

QHash<CacheKey, QPixmap>& cache() {
    static QHash<CacheKey, QPixmap> pixmaps;
    return pixmaps;
}

class SymbolIconEngine : public QIconEngine {
   public:
    SymbolIconEngine(QString name, QColor tint) : name_(std::move(name)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The symbol stays square and centred: in a 30 x 20 rectangle the edge is 20 and the
        // target starts 5 from the left.
        const int edge = std::min(rect.width(), rect.height());
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = Symbols::pixmap(name_, edge, mode == QIcon::Disabled ? disabledTint() : tint_, ratio);
        const QRect target(rect.x() + (rect.width() - edge) / 2, rect.y() + (rect.height() - edge) / 2, edge,
                           edge);
        painter->drawPixmap(target, drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return Symbols::pixmap(name_, std::min(size.width(), size.height()),
                               mode == QIcon::Disabled ? disabledTint() : tint_);
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, tint_); }

   private:
    // Scales the tint's own alpha, so a tint at 0.6 fades to 0.27, not to a fixed 0.45.
    QColor disabledTint() const {
        QColor faded = tint_;
        faded.setAlphaF(tint_.alphaF() * 0.45f);
        return faded;
    }

    QString name_;
    QColor tint_;
};

}  // namespace

// Symbol names are dotted lower-case words; anything else could walk the resource tree.
bool exists(const QString& name) {
    registerSymbolResources();
    const bool wellFormed = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.';
    });
    return wellFormed && QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio) {
    if (pixelSize <= 0 || !exists(name)) return {};
    // Rounds up to whole device pixels: 13 at ratio 1.25 is 16.25, so 17.
    const int pixels = static_cast<int>(std::ceil(pixelSize * devicePixelRatio));
    const CacheKey key{name, pixels, tint.rgba()};
    if (const auto found = cache().constFind(key); found != cache().constEnd()) return *found;
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) return {};
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        // The block ends the painter before the image is read for tinting.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    QPixmap result = QPixmap::fromImage(tinted(drawn, tint));
    result.setDevicePixelRatio(devicePixelRatio);
    cache().insert(key, result);
    return result;
}

QIcon icon(const QString& name, const QColor& tint) {
    if (!exists(name)) return {};
    // The icon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, tint));
}

}  // namespace tavorin::Symbols
