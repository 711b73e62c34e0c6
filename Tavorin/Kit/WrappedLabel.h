#pragma once
// A label for a text from outside (a node, group or subscription name) that is shown whole: it
// wraps over as many lines as its width needs, at spaces where it can and inside a word only
// when one word is wider than the line, so a long name makes its card taller, never wider.
#include <QLabel>
#include <QTextLayout>
#include <array>

namespace tavorin {

class WrappedLabel final : public QLabel {
    Q_OBJECT
   public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    // The lines the label draws at its present width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    // Lays the text out in lines of `textWidth` and gives the height they take.
    qreal layOut(QTextLayout& layout, int textWidth) const;
    int textHeight(int textWidth) const;

    // Layouts ask the height for the same few widths many times in one pass.
    struct Answer {
        int width = -1;  // none asked
        int height = 0;
    };
    mutable QString answeredText_;
    mutable QFont answeredFont_;
    mutable std::array<Answer, 4> answers_;
};

}  // namespace tavorin
