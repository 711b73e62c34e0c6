/*
 * Turns a latency result and its label into a small tinted capsule, painted either straight into a
 * caller's painter or by a widget that holds one. The size hint and the painting share one
 * measurement, so a layout that follows the hint fits the drawing. Text widths are cached in
 * statics common to all pills, so measuring belongs on the GUI thread.
 */
#include "Kit/LatencyPill.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"

namespace tavorin {
namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 3;

QFont pillFont() { return KitLook::weighted(KitLook::caption(), QFont::DemiBold); }

// Rows ask for their pill's size on every result and every repaint, and the labels repeat
// ("测速中", "85 ms"): each text is measured once while the font stays.
QSize measuredText(const QString& text) {
    static QString fontKey;
    static int height = 0;
    static QHash<QString, int> widths;
    const QFont font = pillFont();
    // A changed font makes the widths worthless, and the limit of 1024 keeps changing labels from
    // growing the table without end.
    if (const QString key = font.key(); key != fontKey || widths.size() > 1024) {
        fontKey = key;
        height = QFontMetrics(font).height();
        widths.clear();
    }
    auto found = widths.constFind(text);
    if (found == widths.constEnd()) found = widths.insert(text, QFontMetrics(font).horizontalAdvance(text));
    return {*found, height};
}

}  // namespace

QColor LatencyPill::colorForMilliseconds(std::int64_t milliseconds) {
    // The bounds are inclusive: 199 is still success, 200 to 499 orange, 500 and above red.
    if (milliseconds <= 199) return PelluxTheme::success();
    if (milliseconds <= 499) return SystemColors::orange();
    return SystemColors::red();
}

QColor LatencyPill::colorFor(const std::optional<NodeLatencyResult>& result) {
    // A missing result looks like a running test. The milliseconds are read only after failed is
    // ruled out.
    if (!result || result->kind == NodeLatencyResult::Kind::testing) return SystemColors::secondary();
    if (result->kind == NodeLatencyResult::Kind::failed) return SystemColors::red();
    return colorForMilliseconds(result->milliseconds);
}

std::optional<LatencyPill> LatencyPill::make(const std::optional<NodeLatencyResult>& result,
                                             const std::optional<QString>& label) {
    // The label alone decides whether there is a pill; the result only colours it.
    if (!label) return std::nullopt;
    return LatencyPill{*label, colorFor(result)};
}

QSize LatencyPill::sizeHint() const {
    const QSize measured = measuredText(text);
    return {measured.width() + 2 * horizontalPadding, measured.height() + 2 * verticalPadding};
}

void LatencyPill::paint(QPainter& painter, const QRect& rect) const {
    const QSize size = sizeHint();
    // Left-aligned and centred in height: a pill 20 high in a row of 30 starts 5 down.
    const QRectF capsule(rect.left(), rect.top() + (rect.height() - size.height()) / 2.0, size.width(),
                         size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(color.alphaF() * 0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(color);
    painter.setFont(pillFont());
    painter.drawText(capsule, Qt::AlignCenter, text);
    painter.restore();
}

LatencyPillWidget::LatencyPillWidget(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(false);
}

void LatencyPillWidget::setPill(const std::optional<LatencyPill>& pill) {
    pill_ = pill;
    setAccessibleName(pill ? pill->text : QString());
    setVisible(pill.has_value());
    // The fixed size policy makes layouts follow sizeHint, which changes with the text.
    updateGeometry();
    update();
}

QSize LatencyPillWidget::sizeHint() const { return pill_ ? pill_->sizeHint() : QSize(0, 0); }

void LatencyPillWidget::paintEvent(QPaintEvent*) {
    if (!pill_) return;
    QPainter painter(this);
    pill_->paint(painter, rect());
}

}  // namespace tavorin
