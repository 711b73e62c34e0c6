#pragma once
// The bar at the top of a sheet: an optional cancellation button at the leading edge, the
// title in the middle and an optional confirmation button at the trailing edge (the
// toolbar placements of the sheets).
#include <QWidget>

class QLabel;
class QPushButton;

namespace tavorin {

class SheetBar final : public QWidget {
    Q_OBJECT

   public:
    explicit SheetBar(const QString& title, QWidget* parent = nullptr);

    // Each button carries the control's identifier as its object name.
    QPushButton* addCancellation(const QString& text, const QString& identifier);
    QPushButton* addConfirmation(const QString& text, const QString& identifier);
    // A button at the leading edge that goes back from a pushed page.
    QPushButton* addBack(const QString& identifier);
    // Controls of the caller's own at the trailing edge (a pushed page's toolbar).
    void addTrailing(QWidget* items);
    void setTitle(const QString& title);

   private:
    QLabel* title_;
    QWidget* leading_;
    QWidget* trailing_;
};

}  // namespace tavorin
