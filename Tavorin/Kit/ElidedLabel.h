#pragma once
// A one-line label for a text from outside (a node, group or host name): it keeps the whole
// text (text() and the accessible name are the whole name) and draws what fits its width,
// ending in "…", so a long name never widens its row, card or page.
#include <QLabel>

namespace tavorin {

class ElidedLabel final : public QLabel {
    Q_OBJECT
   public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // What the label draws at its present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavorin
