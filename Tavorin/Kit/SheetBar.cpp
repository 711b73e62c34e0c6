/*
 * Lays out a sheet's top bar as a grid of three columns: a holder at each edge and the title
 * between them. The add methods style a button through barButton(), append it to a holder's row in
 * call order and return it for the caller to connect. Widgets are created without a parent and get
 * one from the layout they are added to.
 */
#include "Kit/SheetBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Kit/ElidedLabel.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/Symbols.h"

namespace tavorin {

namespace {

constexpr int minimumButtonHeight = 44;

// The button has no owner until a layout takes it, so each caller adds it to a holder at once.
QPushButton* barButton(const QString& text, const QString& identifier, bool prominent) {
    auto* button = new QPushButton(text);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    button->setFlat(true);
    // Never a sheet's default: Return in a sheet is the sheet's to answer (Kit/SheetReturn.h).
    button->setAutoDefault(false);
    button->setMinimumHeight(minimumButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = KitLook::body();
    if (prominent) font = KitLook::weighted(font, QFont::DemiBold);
    button->setFont(font);
    QPalette colours = button->palette();
    // The disabled group keeps the palette's dimmed text, so a disabled button looks it.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, PelluxTheme::accent());
    button->setPalette(colours);
    return button;
}

QWidget* edge(Qt::Alignment alignment) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the buttons at their natural width against their edge when the column is wider;
    // otherwise they would stretch across it.
    layout->setAlignment(alignment);
    return holder;
}

}  // namespace

SheetBar::SheetBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      title_(new ElidedLabel),
      leading_(edge(Qt::AlignLeft)),
      trailing_(edge(Qt::AlignRight)) {
    title_->setText(title);
    title_->setFont(KitLook::headline());
    title_->setAlignment(Qt::AlignCenter);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    // Equal columns at both edges keep the title centred whatever the buttons hold.
    layout->addWidget(leading_, 0, 0);
    layout->addWidget(title_, 0, 1);
    layout->addWidget(trailing_, 0, 2);
    // The title's column keeps a stretch of 0, so spare width goes to the edges.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
}

QPushButton* SheetBar::addCancellation(const QString& text, const QString& identifier) {
    QPushButton* button = barButton(text, identifier, false);
    leading_->layout()->addWidget(button);
    return button;
}

QPushButton* SheetBar::addConfirmation(const QString& text, const QString& identifier) {
    QPushButton* button = barButton(text, identifier, true);
    trailing_->layout()->addWidget(button);
    return button;
}

QPushButton* SheetBar::addBack(const QString& identifier) {
    QPushButton* button = barButton(QString(), identifier, false);
    button->setIcon(Symbols::icon(QStringLiteral("chevron.left"), PelluxTheme::accent()));
    // barButton() has set the empty text as the accessible name; this must come after it, so that
    // the icon-only button can be read aloud.
    button->setAccessibleName(screenText("返回"));
    leading_->layout()->addWidget(button);
    return button;
}

// The bar takes ownership of the items, which share the row with any confirmation button.
void SheetBar::addTrailing(QWidget* items) { trailing_->layout()->addWidget(items); }

// Changes the bar alone; the window's title is not touched.
void SheetBar::setTitle(const QString& title) { title_->setText(title); }

}  // namespace tavorin
