#pragma once
// Records what the widgets of one window repaint while it lives: each paint event's region in
// the window's coordinates, so a test can check that a change repaints only its own area.
#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace tavorin::test {

class RepaintRecorder final : public QObject {
   public:
    explicit RepaintRecorder(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~RepaintRecorder() override { qApp->removeEventFilter(this); }

    const QRegion& painted() const { return painted_; }
    int events() const { return events_; }
    void clear() {
        painted_ = QRegion();
        events_ = 0;
    }
    // `widget`'s rectangle in the window's coordinates.
    QRect area(const QWidget& widget) const { return QRect(widget.mapTo(&window_, QPoint()), widget.size()); }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == &window_) {
                ++events_;
                painted_ +=
                    static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(&window_, QPoint()));
            }
        }
        return false;
    }

   private:
    QWidget& window_;
    QRegion painted_;
    int events_ = 0;
};

}  // namespace tavorin::test
