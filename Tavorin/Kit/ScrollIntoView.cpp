#include "Kit/ScrollIntoView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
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
    const auto bring = [area](QWidget& shown) {
        QScrollArea* scroll = scrollingPage(shown);
        if (!scroll) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect part = area.isEmpty() ? shown.rect() : area;
        const QRect placed(shown.mapTo(scroll->widget(), part.topLeft()), part.size());
        // The centre in view with half the size on each side shows all of it (its top when taller).
        scroll->ensureVisible(placed.center().x(), placed.center().y(), placed.width() / 2 + margin,
                              std::min(placed.height() / 2, scroll->viewport()->height() / 2) + margin);
    };
    bring(widget);
    // What else changes in this turn (a spinner giving way to its button) may move it again.
    QTimer::singleShot(0, &widget, [&widget, bring] { bring(widget); });
}

}  // namespace tavorin
