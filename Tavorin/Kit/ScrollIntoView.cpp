#include "Kit/ScrollIntoView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <algorithm>

namespace tavorin {
namespace {

constexpr int margin = 8;

QScrollArea* scrollingPage(QWidget& widget) {
    for (QWidget* above = widget.parentWidget(); above; above = above->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(above);
            scroll && scroll->widget() && scroll->widget()->isAncestorOf(&widget))
            return scroll;
    return nullptr;
}

}  // namespace

void scrollIntoView(QWidget& widget, QRect area) {
    QScrollArea* scroll = scrollingPage(widget);
    if (!scroll) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (area.isEmpty()) area = widget.rect();
    const QRect placed(widget.mapTo(scroll->widget(), area.topLeft()), area.size());
    // The centre in view with half the size on each side shows all of it (its top when taller).
    scroll->ensureVisible(placed.center().x(), placed.center().y(), placed.width() / 2 + margin,
                          std::min(placed.height() / 2, scroll->viewport()->height() / 2) + margin);
}

}  // namespace tavorin
