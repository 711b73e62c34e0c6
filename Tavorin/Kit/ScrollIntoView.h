#pragma once
// Brings a part of a widget into the visible part of the scrolling page that holds it, once
// the layouts still pending have placed it (a line just shown has no place before they run),
// and again on the next turn of the event loop, after the rest of the page has changed. A part
// at the page's end comes with the page's bottom margin.
#include <QRect>

class QWidget;

namespace tavorin {

// `area` is in the widget's own coordinates; an empty one means the whole widget.
void scrollIntoView(QWidget& widget, QRect area = {});

}  // namespace tavorin
