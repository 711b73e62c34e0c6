#include "Kit/FocusChain.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace tavorin::FocusChain {
namespace {

using Stops = std::vector<QWidget*>;

void collectChildren(QWidget& widget, Stops& stops);

void collect(QWidget& widget, Stops& stops) {
    if (widget.focusPolicy() & Qt::TabFocus) {
        stops.push_back(&widget);  // a control's own parts are its business
        return;
    }
    collectChildren(widget, stops);
}

void collectLayout(QLayout& layout, Stops& stops, std::vector<const QWidget*>& placed) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (QWidget* child = item->widget()) {
            placed.push_back(child);
            collect(*child, stops);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(*inner, stops, placed);
        }
    }
}

void collectChildren(QWidget& widget, Stops& stops) {
    // A scroll area's content stands where the area does; its bars and viewport are no stops.
    if (auto* area = qobject_cast<QScrollArea*>(&widget)) {
        if (area->widget()) collect(*area->widget(), stops);
        return;
    }
    std::vector<const QWidget*> placed;
    if (QLayout* layout = widget.layout()) collectLayout(*layout, stops, placed);
    // Children outside every layout (overlays) come after the laid-out ones; windows of
    // their own (dialogs, menus) keep their own chains.
    for (QObject* object : widget.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && std::find(placed.begin(), placed.end(), child) == placed.end())
            collect(*child, stops);
    }
}

}  // namespace

int orderByLayout(QWidget& root) {
    Stops stops;
    collectChildren(root, stops);
    for (std::size_t index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
    return static_cast<int>(stops.size());
}

}  // namespace tavorin::FocusChain
