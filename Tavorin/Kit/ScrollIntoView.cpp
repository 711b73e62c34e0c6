#include "Kit/ScrollIntoView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>

namespace tavorin {
namespace {

constexpr int margin = 8;
// Closer than this to the page's end, a part brings the end with it: what lies under it is the
// page's margin, and a section cut at the window's edge looks broken.
constexpr int endReach = 48;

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
        QRect placed(shown.mapTo(scroll->widget(), part.topLeft()), part.size());
        const int pageEnd = scroll->widget()->height() - 1;
        if (pageEnd - placed.bottom() <= endReach) placed.setBottom(pageEnd);
        // The centre in view with half the size on each side shows all of it (its top when taller).
        scroll->ensureVisible(placed.center().x(), placed.center().y(), placed.width() / 2 + margin,
                              std::min(placed.height() / 2, scroll->viewport()->height() / 2) + margin);
    };
    bring(widget);
    // What else changes in this turn (a spinner giving way to its button) may move it again.
    QTimer::singleShot(0, &widget, [&widget, bring] { bring(widget); });
}

}  // namespace tavorin
