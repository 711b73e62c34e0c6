/*
 * Builds a centred column of symbol, heading and optional description once, in the constructor.
 * Equal stretches above and below hold the group in the middle at whatever height the view gets.
 */
#include "Kit/UnavailableView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/Symbols.h"

namespace tavorin {

namespace {

QLabel* line(const QString& text, const QFont& font, const QColor& colour) {
    QLabel* label = plainLabel(font, colour);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

UnavailableView::UnavailableView(const QString& symbol, const QString& title, const QString& description,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(10);
    layout->addStretch(1);
    // Created without a parent; adding it to the view's own layout reparents it to the view, which
    // then deletes it.
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Symbols::pixmap(symbol, 44, SystemColors::secondary(), devicePixelRatioF()));
    layout->addWidget(icon);
    QLabel* heading =
        line(title, KitLook::weighted(KitLook::headline(), QFont::DemiBold), SystemColors::primary());
    heading->setObjectName(QStringLiteral("unavailableTitle"));
    layout->addWidget(heading);
    // An empty description adds no label, so no extra spacing is left under the heading.
    if (!description.isEmpty())
        layout->addWidget(line(description, KitLook::body(), SystemColors::secondary()));
    layout->addStretch(1);
}

}  // namespace tavorin
