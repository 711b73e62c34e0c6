/*
 * Builds the flat buttons that serve as whole rows of a form section. Both factories go through
 * one helper, which creates the button, marks it as filling its row and sets its text colour.
 * Painting then splits the style's work into bevel, label, chevron and focus ring, so that each
 * can have its own rectangle. The room taken by the chevron enters both the size hint and the
 * label's limit, and the two must stay in step.
 */
#include "Kit/FormActionButton.h"

#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Kit/GlassForm.h"
#include "Kit/KitControlPaint.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"

namespace tavorin {
namespace {

constexpr int inset = GlassFormSection::rowInset;
constexpr int iconSpacing = 4;
constexpr int chevronSize = 12;

enum class Trailing { none, chevron };

// Drawn by the style part by part: the label at the leading edge past the rows' inset, the
// focus ring around the whole row, so the ring never touches the text; a navigation link's
// chevron at the trailing inset.
class FormActionButton final : public QPushButton {
   public:
    FormActionButton(const QString& text, Trailing trailing) : QPushButton(text), trailing_(trailing) {}

    // The style's width grows by the two insets, 2 * 14 = 28, and by 12 + 4 = 16 more with a
    // chevron. The height stays the style's.
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(2 * inset + trailingRoom(), 0); }

   protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        QStyleOptionButton label = option;
        // The label is drawn from a copy without the focus flag, so the style adds no focus mark
        // at the text; the original option keeps the flag for the ring test below.
        label.state &= ~QStyle::State_HasFocus;
        const int iconWidth = option.icon.isNull() ? 0 : option.iconSize.width() + iconSpacing;
        const int width = iconWidth + option.fontMetrics.horizontalAdvance(option.text) + 2;
        // In a row 200 wide with a chevron the label gets at most 200 - 28 - 16 = 156, so it ends
        // at 170, 4 before the chevron.
        const QRect leading(option.rect.x() + inset, option.rect.y(),
                            std::min(width, option.rect.width() - 2 * inset - trailingRoom()),
                            option.rect.height());
        // The style centres a label in its rectangle: one as wide as the label puts it at the edge.
        label.rect = QStyle::visualRect(option.direction, option.rect, leading);
        painter.drawControl(QStyle::CE_PushButtonLabel, label);
        if (trailing_ == Trailing::chevron) {
            // right() is the last pixel inside the rectangle, hence the + 1: in a row 200 wide
            // from 0, 199 - 14 - 12 + 1 = 174, which leaves 14 free after the chevron.
            const QRect trailing(option.rect.right() - inset - chevronSize + 1,
                                 option.rect.center().y() - chevronSize / 2, chevronSize, chevronSize);
            painter.drawPixmap(QStyle::visualRect(option.direction, option.rect, trailing),
                               Symbols::pixmap(QStringLiteral("chevron.right"), chevronSize,
                                               SystemColors::secondary(), devicePixelRatioF()));
        }
        // Focus alone draws no ring; the option must also say that the focus was changed with the
        // keyboard.
        if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_KeyboardFocusChange)
            KitControlPaint::paintRowFocusRing(painter, QRectF(option.rect));
    }

   private:
    int trailingRoom() const { return trailing_ == Trailing::chevron ? chevronSize + iconSpacing : 0; }

    Trailing trailing_;
};

QPushButton* makeRowButton(const QString& text, const QString& identifier, Trailing trailing,
                           const QColor& textColour) {
    auto* button = new FormActionButton(text, trailing);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setMinimumHeight(44);
    // The mark must be set before the button is added to a section, because makeRow() reads it
    // once to choose the margins. Set later, the row's inset would be added around the one the
    // button keeps itself.
    GlassFormSection::fillRow(*button);
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, textColour);
    button->setPalette(colours);
    return button;
}

}  // namespace

QPushButton* makeFormActionButton(const QString& text, const QString& identifier, FormActionText colour) {
    return makeRowButton(text, identifier, Trailing::none,
                         colour == FormActionText::accent ? PelluxTheme::accent() : SystemColors::primary());
}

QPushButton* makeFormNavigationLink(const QString& text, const QString& identifier) {
    return makeRowButton(text, identifier, Trailing::chevron, PelluxTheme::ink());
}

}  // namespace tavorin
