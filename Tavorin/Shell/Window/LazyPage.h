#pragma once
// A tab page whose content is made the first time it is needed, so a window does not build
// (or lay out and style) the tabs nobody has opened yet.
#include <QWidget>
#include <functional>

namespace tavorin {

class LazyPage final : public QWidget {
    Q_OBJECT
   public:
    explicit LazyPage(std::function<QWidget*()> make, QWidget* parent = nullptr);

    // Makes the content unless it exists; the page owns it.
    void build();

   private:
    std::function<QWidget*()> make_;
};

}  // namespace tavorin
