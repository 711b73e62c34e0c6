/*
 * Builds a parentless row that the caller must place in a layout or delete; the bar and label go
 * with it.
 */
#include "Kit/BusyRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace tavorin {

QWidget* busyRow(const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar;
    // Zero to zero is QProgressBar's busy state, without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(80);
    spinner->setTextVisible(false);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(spinner);
    layout->addWidget(label, 1);
    return row;
}

}  // namespace tavorin
