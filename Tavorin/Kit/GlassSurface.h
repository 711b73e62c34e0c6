#pragma once
// Frosted card behind a widget's content: a rounded rectangle filled with a thin light
// material (opaque when transparency is reduced) and a one-pixel light edge inside it.
#include <QWidget>

class QPainter;

namespace tavorin {

namespace Glass {
// Paints the glass card into `rect`; rows, delegates and the orb share it.
void paint(QPainter& painter, const QRectF& rect, qreal radius, bool reduceTransparency);
// The edge alone, for shapes drawn with their own fill.
void paintEdge(QPainter& painter, const QRectF& rect, qreal radius);
}  // namespace Glass

class GlassSurface : public QWidget {
    Q_OBJECT
   public:
    explicit GlassSurface(qreal radius, QWidget* parent = nullptr);
    qreal radius() const { return radius_; }

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    qreal radius_;
};

}  // namespace tavorin
