#pragma once
// A capsule button on the picker's node header ("全部测速", the order): its style sheet draws
// the capsule with "outline: none", and the keyboard focus is the kit's ring on the capsule's
// outline, as the kit's pill controls show it, not a rectangle around the text.
#include <QPainter>
#include <QRectF>

#include "Kit/KitControlPaint.h"

namespace tavorin {

template <typename Button>
class CapsuleButton final : public Button {
   public:
    using Button::Button;

   protected:
    void paintEvent(QPaintEvent* event) override {
        Button::paintEvent(event);
        if (!this->hasFocus() || !this->window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
        QPainter painter(this);
        // The ring lies outside the rectangle it is given: inset so it covers the capsule's edge.
        const qreal in = KitControlPaint::focusWidth + 1;
        const QRectF inside = QRectF(this->rect()).adjusted(in, in, -in, -in);
        KitControlPaint::paintFocusRing(painter, inside, inside.height() / 2);
    }
};

}  // namespace tavorin
