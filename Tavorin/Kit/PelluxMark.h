#pragma once
// The brand mark: a mint tile with the product monogram stroked on it.
#include <QIcon>
#include <QWidget>

class QPainter;

namespace tavorin {

class PelluxMark : public QWidget {
    Q_OBJECT
   public:
    explicit PelluxMark(int size, QWidget* parent = nullptr);

    // Draws the mark of edge `size` with its top-left corner at `origin`.
    static void paint(QPainter& painter, QPointF origin, qreal size);

    // The application's icon (window and tray): the mark at the sizes desktops ask for.
    static QIcon icon();

    QSize sizeHint() const override { return {size_, size_}; }

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    int size_;
};

}  // namespace tavorin
