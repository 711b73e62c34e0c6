#pragma once
// The home column's card: content stretched to the column, padded 18 on the glass surface
// with corner radius 22.
#include <QVBoxLayout>

class QLabel;

#include "Kit/GlassSurface.h"

namespace tavorin {

class HomeCard : public GlassSurface {
    Q_OBJECT
   public:
    HomeCard(int spacing, QWidget* parent = nullptr);
    static constexpr int padding = 18;
    QVBoxLayout* content() const { return content_; }

   private:
    QVBoxLayout* content_;
};

// A plain-text label in the given font and palette colour, wrapping when `wraps`.
QLabel* homeLabel(const QFont& font, const QColor& color, bool wraps, QWidget* parent);
// One line of a name or host from outside, elided with "…" at the width it has.
QLabel* homeNameLabel(const QFont& font, const QColor& color, QWidget* parent);
// A name or host from outside shown whole, wrapped over as many lines as the card's width needs.
QLabel* homeWrappedNameLabel(const QFont& font, const QColor& color, QWidget* parent);
void setLabelColor(QLabel& label, const QColor& color);

}  // namespace tavorin
