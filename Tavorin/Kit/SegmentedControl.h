#pragma once
// A row of exclusive segments on a glass track, the chosen one filled with the accent. It is
// one stop in the Tab order (the chosen segment); the arrow keys move the choice; the focused
// segment shows the kit's ring. Segments are buttons with identifiers of their own.
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace tavorin {

class SegmentedControl : public QWidget {
    Q_OBJECT
   public:
    SegmentedControl(const QString& identifier, const QString& accessibleName, QWidget* parent = nullptr);

    QPushButton* addSegment(const QString& text, const QString& identifier, int id);
    // Shows `id` as chosen without announcing it (a refused choice shows the previous one).
    void setCurrent(int id);
    int current() const;

   Q_SIGNALS:
    // The user chose `id`, by pointer or arrow key.
    void chosen(int id);

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    QButtonGroup* segments_;
    QHBoxLayout* row_;
};

}  // namespace tavorin
