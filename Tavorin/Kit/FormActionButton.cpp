#include "Kit/FormActionButton.h"

#include <QPushButton>

#include "Kit/GlassForm.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {

QPushButton* makeFormActionButton(const QString& text, const QString& identifier) {
    auto* button = new QPushButton(text);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setMinimumHeight(44);
    button->setStyleSheet(
        QStringLiteral("text-align: left; padding: 0 %1px;").arg(GlassFormSection::rowInset));
    GlassFormSection::fillRow(*button);
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, PelluxTheme::accent());
    button->setPalette(colours);
    return button;
}

}  // namespace tavorin
