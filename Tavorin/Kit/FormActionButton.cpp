#include "Kit/FormActionButton.h"

#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Kit/GlassForm.h"
#include "Kit/KitControlPaint.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr int inset = GlassFormSection::rowInset;
constexpr int iconSpacing = 4;

// Drawn by the style part by part: the label at the leading edge past the rows' inset, the
// focus ring around the whole row, so the ring never touches the text.
class FormActionButton final : public QPushButton {
   public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(2 * inset, 0); }

   protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        QStyleOptionButton label = option;
        label.state &= ~QStyle::State_HasFocus;
        const int iconWidth = option.icon.isNull() ? 0 : option.iconSize.width() + iconSpacing;
        const int width = iconWidth + option.fontMetrics.horizontalAdvance(option.text) + 2;
        const QRect leading(option.rect.x() + inset, option.rect.y(),
                            std::min(width, option.rect.width() - 2 * inset), option.rect.height());
        // The style centres a label in its rectangle: one as wide as the label puts it at the edge.
        label.rect = QStyle::visualRect(option.direction, option.rect, leading);
        painter.drawControl(QStyle::CE_PushButtonLabel, label);
        if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange)
            KitControlPaint::paintRowFocusRing(painter, QRectF(option.rect));
    }
};

}  // namespace

QPushButton* makeFormActionButton(const QString& text, const QString& identifier, FormActionText colour) {
    auto* button = new FormActionButton(text);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setMinimumHeight(44);
    GlassFormSection::fillRow(*button);
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText,
                     colour == FormActionText::accent ? PelluxTheme::accent() : SystemColors::primary());
    button->setPalette(colours);
    return button;
}

}  // namespace tavorin
