#pragma once
// The window's tab view: a strip of glass across the top holding the tabs, the current one
// tinted with the accent, the one under the pointer lighter, and a ring on the current tab
// once the keyboard reaches the bar (the arrows then move between tabs).
#include <QTabWidget>

namespace tavorin {

class GlassTabWidget : public QTabWidget {
    Q_OBJECT
   public:
    explicit GlassTabWidget(QWidget* parent = nullptr);
};

}  // namespace tavorin
