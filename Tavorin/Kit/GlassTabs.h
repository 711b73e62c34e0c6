#pragma once
// The window's tab view: a strip of glass across the top holding the tabs, the current one
// tinted with the accent, the one under the pointer lighter, and a ring on the current tab
// once the keyboard reaches the bar (the arrows then move between tabs). Ctrl+Tab and
// Ctrl+Shift+Tab step through the tabs from anywhere in its window.
#include <QTabWidget>

namespace tavorin {

class GlassTabWidget : public QTabWidget {
    Q_OBJECT
   public:
    explicit GlassTabWidget(QWidget* parent = nullptr);

   private:
    void stepTab(int step);  // to the next enabled, visible tab in that direction, around the end
};

}  // namespace tavorin
