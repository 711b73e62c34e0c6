#pragma once
// A 36 x 36 tile showing a region code, or a server symbol when the name names no region.
#include <QWidget>
#include <optional>

#include "Shell/Summary/NodeRegion.h"

class QPainter;

namespace tavorin {

class RegionBadge : public QWidget {
    Q_OBJECT
   public:
    static constexpr int edge = 36;

    explicit RegionBadge(std::optional<NodeRegion> region = std::nullopt, QWidget* parent = nullptr);

    void setRegion(std::optional<NodeRegion> region);
    const std::optional<NodeRegion>& region() const { return region_; }

    // The region's name in the current locale, or its code when the locale has none.
    static QString regionName(const NodeRegion& region);
    // Draws the tile with its top-left corner at `origin` (rows paint it directly).
    static void paint(QPainter& painter, QPoint origin, const std::optional<NodeRegion>& region,
                      qreal devicePixelRatio);

    QSize sizeHint() const override { return {edge, edge}; }

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    std::optional<NodeRegion> region_;
};

}  // namespace tavorin
