#include "Kit/FormActionButton.h"

#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Kit/GlassForm.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr int inset = GlassFormSection::rowInset;
constexpr int ringRoom = 3;  // the focus ring just inside the row, as the style draws it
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
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = option.rect.adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

}  // namespace

QPushButton* makeFormActionButton(const QString& text, const QString& identifier) {
    auto* button = new FormActionButton(text);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setMinimumHeight(44);
    GlassFormSection::fillRow(*button);
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, PelluxTheme::accent());
    button->setPalette(colours);
    return button;
}

}  // namespace tavorin
