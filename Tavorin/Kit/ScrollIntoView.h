#pragma once
// Brings a part of a widget into the visible part of the scrolling page that holds it, once
// the layouts still pending have placed it (a line just shown has no place before they run).
#include <QRect>

class QWidget;

namespace tavorin {

// `area` is in the widget's own coordinates; an empty one means the whole widget.
void scrollIntoView(QWidget& widget, QRect area = {});

}  // namespace tavorin
