#include "Kit/PageBarItems.h"

#include <QLayout>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "Kit/SheetBar.h"

namespace tavorin::PageBarItems {
namespace {

constexpr const char* rowProperty = "pageBarItems";

}  // namespace

void offer(QWidget& page, QWidget& row) {
    page.setProperty(rowProperty, QVariant::fromValue(QPointer<QObject>(&row)));
}

void place(QWidget& page, SheetBar& bar) {
    QWidget* row = qobject_cast<QWidget*>(page.property(rowProperty).value<QPointer<QObject>>().data());
    if (!row) return;
    // In the bar the buttons sit at its edge, without the margins they had on the page.
    if (QLayout* layout = row->layout()) layout->setContentsMargins(0, 0, 0, 0);
    bar.addTrailing(row);
    page.setProperty(rowProperty, QVariant());
}

}  // namespace tavorin::PageBarItems
