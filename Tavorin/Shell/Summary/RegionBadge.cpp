/*
 * Draws a small rounded tile with a region code, or a server symbol when there is no region. The
 * static paint does all the drawing from its arguments, so the widget's paintEvent and outside
 * callers get the same picture. setRegion is the one place that stores the region, renames the
 * widget for accessibility and asks for a repaint.
 */
#include "Shell/Summary/RegionBadge.h"

#include <QLocale>
#include <QPainter>

#include "Kit/GlassSurface.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {
namespace {

constexpr qreal cornerRadius = 10;
constexpr int symbolSize = 18;

QFont codeFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

RegionBadge::RegionBadge(std::optional<NodeRegion> region, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("currentNodeRegion"));
    setFixedSize(edge, edge);
    setRegion(std::move(region));
}

void RegionBadge::setRegion(std::optional<NodeRegion> region) {
    region_ = std::move(region);
    // Without a region the accessible name is cleared, so a former region's name does not linger.
    setAccessibleName(region_ ? regionName(*region_) : QString());
    update();
}

QString RegionBadge::regionName(const NodeRegion& region) {
    const auto name = clientcore::unicode::regionDisplayName(region.code, QLocale().name().toStdString());
    return QString::fromStdString(name.value_or(region.code));
}

void RegionBadge::paint(QPainter& painter, QPoint origin, const std::optional<NodeRegion>& region,
                        qreal devicePixelRatio) {
    const QRectF tile(origin, QSizeF(edge, edge));
    // The painter may belong to a caller, so its pen, brush, font and hints are restored at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelluxTheme::rowGlass());
    painter.drawRoundedRect(tile, cornerRadius, cornerRadius);
    Glass::paintEdge(painter, tile, cornerRadius);
    if (region) {
        // The tile was filled with no pen, and text needs one to show.
        painter.setPen(PelluxTheme::accent());
        painter.setFont(codeFont());
        painter.drawText(tile, Qt::AlignCenter, QString::fromStdString(region->code));
    } else {
        const QPixmap symbol =
            Symbols::pixmap(QStringLiteral("server.rack"), symbolSize, PelluxTheme::blue(), devicePixelRatio);
        // Centres the symbol: for origin 0 the centre is 18, less 9, so it spans 9 to 27.
        painter.drawPixmap(
            QPointF(tile.center().x() - symbolSize / 2.0, tile.center().y() - symbolSize / 2.0), symbol);
    }
    painter.restore();
}

void RegionBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPoint(0, 0), region_, devicePixelRatioF());
}

}  // namespace tavorin
