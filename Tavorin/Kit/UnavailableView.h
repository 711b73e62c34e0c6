#pragma once
// The empty state of a page or pane: a large symbol, a title and an optional description,
// centred, in the secondary colour. Texts are plain.
#include <QWidget>

class QLabel;

namespace tavorin {

class UnavailableView final : public QWidget {
    Q_OBJECT
   public:
    UnavailableView(const QString& symbol, const QString& title, const QString& description = {},
                    QWidget* parent = nullptr);
};

}  // namespace tavorin
