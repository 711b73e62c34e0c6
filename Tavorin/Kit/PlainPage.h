#pragma once
// A page that only names what it stands for: the place of a screen this build does not have.
#include <QWidget>

namespace tavorin {

class PlainPage final : public QWidget {
    Q_OBJECT

   public:
    explicit PlainPage(const QString& name, QWidget* parent = nullptr);
};

}  // namespace tavorin
