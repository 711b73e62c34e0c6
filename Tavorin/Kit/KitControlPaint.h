#pragma once
// The drawings of the kit's standard controls, shared by the kit's style and the kit's own
// widgets: the switch, the picker's glass field and chevrons, capsules and the focus ring.
// Shapes that repeat (switches) come from the pixmap cache.
#include <QRectF>

class QColor;
class QPainter;

namespace tavorin::KitControlPaint {

constexpr int switchWidth = 40;
constexpr int switchHeight = 24;
constexpr qreal fieldRadius = 8;
constexpr qreal focusWidth = 2;

void paintSwitch(QPainter& painter, const QRect& rect, bool on, bool hovered);
// A text field's glass (every text field of the kit and the sign-in fields): translucent fill
// and a light inner edge; while it has the focus a fuller fill and the mint edge.
void paintTextField(QPainter& painter, const QRectF& rect, qreal radius, bool focused);
// A rounded glass field (pickers, spin boxes): translucent fill, light edge, lighter on hover.
void paintField(QPainter& painter, const QRectF& rect, bool hovered, bool pressed);
// The picker's up-and-down chevrons, centred in `rect`.
void paintChevrons(QPainter& painter, const QRectF& rect, const QColor& colour);
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill);
// A ring just outside `rect` with the given corner radius (half the height draws a capsule
// or, for a square rect, a circle).
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// The ring of a control as wide as its row, drawn whole inside the row and clear of its
// edges, which would cut a ring drawn around it; as the kit's form rows show theirs.
void paintRowFocusRing(QPainter& painter, const QRectF& row);

}  // namespace tavorin::KitControlPaint
