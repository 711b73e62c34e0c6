#include "Shell/Home/HomeCard.h"

#include <QLabel>
#include <algorithm>
#include <array>

#include "Kit/ElidedLabel.h"
#include "Kit/KitStyle.h"
#include "Kit/WrappedLabel.h"

namespace tavorin {

namespace {

// A wrapping label is asked its height for the same few widths thousands of times in one pass
// of the column's nested layouts, and QLabel lays its text out anew at each question: with a
// hundred subscription rows, most of a second. The answers for the last widths are kept while
// the text and what else the height depends on stay.
class HomeLabel final : public QLabel {
   public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override {
        Content content{text(), font(), contentsMargins(), margin(), indent(), wordWrap()};
        if (content != content_) {
            content_ = std::move(content);
            answers_ = {};
        }
        const auto known = std::find_if(answers_.begin(), answers_.end(),
                                        [width](const Answer& answer) { return answer.width == width; });
        if (known != answers_.end()) return known->height;
        const int height = QLabel::heightForWidth(width);
        std::rotate(answers_.rbegin(), answers_.rbegin() + 1, answers_.rend());
        answers_.front() = {width, height};
        return height;
    }

   private:
    struct Content {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        bool wraps = false;
        bool operator==(const Content&) const = default;
    };
    struct Answer {
        int width = -1;  // none asked
        int height = 0;
    };
    mutable Content content_;
    mutable std::array<Answer, 4> answers_;
};

}  // namespace

HomeCard::HomeCard(int spacing, QWidget* parent) : GlassSurface(22, parent), content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(padding, padding, padding, padding);
    content_->setSpacing(spacing);
    // As tall as its content at the column's width, however many lines a long name wraps over;
    // the column's closing stretch keeps it from growing further.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QLabel* homeLabel(const QFont& font, const QColor& color, bool wraps, QWidget* parent) {
    auto* label = new HomeLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    setLabelColor(*label, color);
    return label;
}

QLabel* homeNameLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setFont(font);
    setLabelColor(*label, color);
    return label;
}

QLabel* homeWrappedNameLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new WrappedLabel(parent);
    label->setFont(font);
    setLabelColor(*label, color);
    return label;
}

void setLabelColor(QLabel& label, const QColor& color) {
    QPalette colours = label.palette();
    if (colours.color(QPalette::Active, QPalette::WindowText) == color) return;
    colours.setColor(QPalette::WindowText, color);
    // A label on a disabled control is dimmed as the kit dims disabled controls.
    QColor dimmed = color;
    dimmed.setAlphaF(color.alphaF() * static_cast<float>(KitStyle::disabledOpacity));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    label.setPalette(colours);
}

}  // namespace tavorin
