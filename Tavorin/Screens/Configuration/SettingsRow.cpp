/*
 * Draws a settings row as a flat button without a text of its own: symbol, title, detail and
 * chevron are labels in a layout on top of it. The labels let the mouse through, so the button
 * gets the clicks, and the size is taken from the layout instead of the button's text.
 */
#include "Screens/Configuration/SettingsRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"

namespace tavorin {
namespace {

constexpr int symbolBox = 26;
constexpr int minimumRowHeight = 44;

QLabel* rowText(const QString& value, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Without this the label would be the target of the mouse, not the button under it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

QLabel* symbol(const QString& name, int size, const QColor& tint, int box) {
    auto* label = new QLabel;
    label->setPixmap(Symbols::pixmap(name, size, tint, label->devicePixelRatioF()));
    label->setFixedWidth(box);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

SettingsRow::SettingsRow(const QString& title, const QString& systemImage, std::optional<QString> detail,
                         Trailing trailing, const QString& identifier, QWidget* parent)
    : QPushButton(parent) {
    setObjectName(identifier);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // The button has no text that could serve as its name, so the title is set for assistive
    // technology by hand.
    setAccessibleName(title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(symbol(systemImage, 18, PelluxTheme::accent(), symbolBox));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(rowText(title, KitLook::body(), PelluxTheme::ink()));
    // Absent and empty differ: an empty detail still makes the label, which setDetail can fill
    // later.
    if (detail) {
        detail_ = rowText(*detail, KitLook::caption(), SystemColors::secondary());
        detail_->setWordWrap(true);
        // Two lines at most: the caption's line height twice.
        detail_->setMaximumHeight(detail_->fontMetrics().lineSpacing() * 2);
        texts->addWidget(detail_);
        setAccessibleDescription(*detail);
    }
    // The stretch gives the texts the spare width and pushes the chevron to the right edge.
    layout->addLayout(texts, 1);
    if (trailing == Trailing::chevron)
        layout->addWidget(symbol(QStringLiteral("chevron.right"), 12, SystemColors::secondary(), 14));
}

// A row built without a detail stays without one.
void SettingsRow::setDetail(const QString& detail) {
    if (!detail_) return;
    detail_->setText(detail);
    setAccessibleDescription(detail);
}

QString SettingsRow::detail() const { return detail_ ? detail_->text() : QString(); }

// The row stays enabled, so its texts are not greyed out as setEnabled(false) would do.
void SettingsRow::setInert() {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::ArrowCursor);
}

void SettingsRow::paintEvent(QPaintEvent* event) {
    // The style draws a flat button's focus around its own text, and a row has none.
    QStyleOptionButton option;
    initStyleOption(&option);
    // Both flags are needed, so focus gained by a click draws no glass. The painter is a temporary
    // that ends with this statement, before the base class opens its own on the same widget.
    if (option.state.testFlag(QStyle::State_HasFocus) &&
        option.state.testFlag(QStyle::State_KeyboardFocusChange))
        QPainter(this).fillRect(rect(), PelluxTheme::rowGlass());
    QPushButton::paintEvent(event);
}

// The layout's height counts, but never less than the minimum: 30 becomes 44, while 60 stays 60.
QSize SettingsRow::sizeHint() const {
    const QSize content = layout()->sizeHint();
    return {content.width(), std::max(content.height(), minimumRowHeight)};
}

QSize SettingsRow::minimumSizeHint() const {
    const QSize content = layout()->minimumSize();
    return {content.width(), std::max(content.height(), minimumRowHeight)};
}

}  // namespace tavorin
