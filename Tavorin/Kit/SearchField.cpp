#include "Kit/SearchField.h"

#include <QColor>
#include <QLineEdit>

#include "Kit/PelluxTheme.h"

namespace tavorin {

QLineEdit* makeSearchField(const QString& identifier, const QString& prompt) {
    auto* search = new QLineEdit;
    search->setObjectName(identifier);
    search->setPlaceholderText(prompt);
    search->setAccessibleName(prompt);
    search->setClearButtonEnabled(true);
    search->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    const QColor fill = PelluxTheme::fieldGlass();
    search->setTextMargins(4, 2, 4, 2);  // with the 2-pixel focus border
    search->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: rgba(%1,%2,%3,%4); border: 2px solid transparent;"
                       " border-radius: 8px; } QLineEdit:focus { border-color: %5; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha())
            .arg(PelluxTheme::accent().name()));
    return search;
}

}  // namespace tavorin
