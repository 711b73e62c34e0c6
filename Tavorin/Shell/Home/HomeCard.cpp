#include "Shell/Home/HomeCard.h"

#include <QLabel>

#include "Kit/ElidedLabel.h"
#include "Kit/KitStyle.h"

namespace tavorin {

HomeCard::HomeCard(int spacing, QWidget* parent) : GlassSurface(22, parent), content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(18, 18, 18, 18);
    content_->setSpacing(spacing);
    content_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QLabel* homeLabel(const QFont& font, const QColor& color, bool wraps, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    setLabelColor(*label, color);
    return label;
}

QLabel* homeNameLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setFont(font);
    setLabelColor(*label, color);
    return label;
}

void setLabelColor(QLabel& label, const QColor& color) {
    QPalette colours = label.palette();
    if (colours.color(QPalette::Active, QPalette::WindowText) == color) return;
    colours.setColor(QPalette::WindowText, color);
    // A label on a disabled control is dimmed as the kit dims disabled controls.
    QColor dimmed = color;
    dimmed.setAlphaF(color.alphaF() * static_cast<float>(KitStyle::disabledOpacity));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    label.setPalette(colours);
}

}  // namespace tavorin
