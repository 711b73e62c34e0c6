#include "Kit/GlassField.h"

#include <QColor>
#include <QLineEdit>

#include "Kit/PelluxTheme.h"

namespace tavorin {

QLineEdit* makeGlassField(const QString& identifier, const QString& accessibleName) {
    auto* edit = new QLineEdit;
    edit->setObjectName(identifier);
    edit->setAccessibleName(accessibleName);
    edit->setFrame(false);
    edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    const QColor fill = PelluxTheme::fieldGlass();
    edit->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background-color: rgba(%1, %2, %3, %4); border-radius: 6px; padding: 6px 8px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha()));
    return edit;
}

QLineEdit* makePlaceholderGlassField(const QString& identifier, const QString& placeholder) {
    QLineEdit* edit = makeGlassField(identifier, placeholder);
    edit->setPlaceholderText(placeholder);
    return edit;
}

}  // namespace tavorin
