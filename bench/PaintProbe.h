#pragma once
// Counts the widgets that receive a paint event and the window area they repaint; install it
// on the application as an event filter.
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QSet>
#include <QWidget>
#include <cstdint>

namespace benchprobe {

struct PaintCounter : QObject {
    QSet<QObject*> painted;
    QRegion area;  // in the coordinates of the top-level window
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        painted.insert(watched);
        if (auto* widget = qobject_cast<QWidget*>(watched))
            area += static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(widget->window(), QPoint()));
        return false;
    }
    void clear() {
        painted.clear();
        area = QRegion();
    }
};

inline std::int64_t pixels(const QRegion& region) {
    std::int64_t sum = 0;
    for (const QRect& rect : region) sum += static_cast<std::int64_t>(rect.width()) * rect.height();
    return sum;
}

}  // namespace benchprobe
