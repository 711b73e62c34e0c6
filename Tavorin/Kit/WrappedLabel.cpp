/*
 * Wraps and paints the label's text with its own QTextLayout instead of QLabel's drawing. Height
 * queries, painting and the list of shown lines all go through the same layout routine, so the
 * height reported to a parent layout matches what is drawn. Computed heights are kept for a few
 * widths until the text or font changes.
 */
#include "Kit/WrappedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace tavorin {
namespace {

constexpr int narrowestCharacters = 3;  // the least width the label asks, in widest characters

// Plain text keeps its own line breaks; a "\n" is a line separator to the text layout.
QString layoutText(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrappedLabel::layOut(QTextLayout& layout, int textWidth) const {
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setText(layoutText(text()));
    layout.setFont(font());
    layout.setTextOption(option);
    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A label narrower than its margins gives a width of 0 or less, which is laid out as 1.
        line.setLineWidth(std::max(textWidth, 1));
        if (height > 0) height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappedLabel::textHeight(int textWidth) const {
    // The kept heights hold for one text and one font. Both are compared on each query, so a
    // change through any setter is noticed without a hook.
    if (answeredText_ != text() || answeredFont_ != font()) {
        answeredText_ = text();
        answeredFont_ = font();
        answers_ = {};
    }
    const auto known = std::find_if(answers_.begin(), answers_.end(),
                                    [textWidth](const Answer& answer) { return answer.width == textWidth; });
    if (known != answers_.end()) return known->height;
    QTextLayout layout;
    // Rounded up so that a fraction of the last line is not cut off, and never less than one line
    // of the font.
    const int height =
        std::max(static_cast<int>(std::ceil(layOut(layout, textWidth))), fontMetrics().height());
    // Shifts the answers back by one and brings the last to the front, where it is overwritten: A,
    // B, C, D becomes D, A, B, C and then new, A, B, C. A hit does not reorder them, so the oldest
    // computed answer is the one dropped.
    std::rotate(answers_.rbegin(), answers_.rbegin() + 1, answers_.rend());
    answers_.front() = {textWidth, height};
    return height;
}

int WrappedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int padding = 2 * margin();
    // With contents margins of 4 and a margin() of 2, a width of 100 leaves 100 - 4 - 4 - 4 = 88
    // for the text, and 12 is added to its height.
    return textHeight(width - margins.left() - margins.right() - padding) + margins.top() + margins.bottom() +
           padding;
}

QSize WrappedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int padding = 2 * margin();
    // One line when the text fits a line; the layout narrows it and asks the height again.
    const int oneLine = fontMetrics().horizontalAdvance(layoutText(text()));
    const int width = oneLine + margins.left() + margins.right() + padding;
    return {width, heightForWidth(width)};
}

QSize WrappedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const int padding = 2 * margin();
    // Depends on the font and margins alone, so a longer text never raises the minimum width.
    return {narrowestCharacters * fontMetrics().maxWidth() + margins.left() + margins.right() + padding,
            fontMetrics().height() + margins.top() + margins.bottom() + padding};
}

QStringList WrappedLabel::shownLines() const {
    QTextLayout layout;
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    layOut(layout, area.width());
    QStringList lines;
    const QString shown = layout.text();
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        // Line positions index the layout's own text, so the slices are taken from that copy.
        lines.push_back(shown.mid(line.textStart(), line.textLength()));
    }
    return lines;
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QTextLayout layout;
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    layOut(layout, area.width());
    layout.draw(&painter, area.topLeft());
}

}  // namespace tavorin
