/*
 * Fills the page with one centred label in the secondary colour, read once at construction, so a
 * later palette change does not recolour it. The layout makes the page its owner.
 */
#include "Kit/PlainPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

PlainPage::PlainPage(const QString& name, QWidget* parent) : QWidget(parent) {
    auto* label = new QLabel(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(KitLook::headline());
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, SystemColors::secondary());
    label->setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

}  // namespace tavorin
