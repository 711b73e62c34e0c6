#include "Kit/FormMessage.h"

#include <QAccessible>
#include <QLabel>

#include "Kit/ScrollIntoView.h"

namespace tavorin {

void showFormMessage(QLabel& line, const std::optional<QString>& text, QWidget* row) {
    QWidget& shown = row ? *row : line;
    const bool appears = text && (shown.isHidden() || line.text() != *text);
    line.setText(text.value_or(QString()));
    line.setAccessibleDescription(text.value_or(QString()));
    shown.setVisible(text.has_value());
    if (!appears) return;
    QAccessibleEvent announcement(&line, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    scrollIntoView(line);
}

}  // namespace tavorin
