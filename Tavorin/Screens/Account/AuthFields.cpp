/*
 * Draws the sign-in inputs and keeps their focus look in step. A field watches its line edit
 * through an event filter; on a focus change it tints its icon again, repaints its glass and emits
 * focusChanged, upon which the card repaints the area around that field. The glow belongs to the
 * card because it spills over the field's rectangle, outside which the field can't paint. The
 * send-code button uses the same field painter and keeps its width while its label counts down.
 */
#include "Screens/Account/AuthFields.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "Kit/KitControlPaint.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SoftShadow.h"
#include "Kit/Symbols.h"
#include "Screens/Account/AuthStyle.h"

namespace tavorin {
namespace {

// The glass, the glow and the button's focus ring all derive from this radius, so their corners
// stay in line.
constexpr qreal fieldRadius = 14;
constexpr int fieldHeight = 50;
constexpr int symbolWidth = 20;
constexpr int glowRadius = 12;

// Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.28 gives
// 0.14. The cap keeps a factor above 1 within the range setAlphaF accepts.
QColor scaledAlpha(QColor colour, qreal factor) {
    colour.setAlphaF(std::min<qreal>(1, colour.alphaF() * factor));
    return colour;
}

}  // namespace

AuthField::AuthField(const QString& symbol, const QString& placeholder, Kind kind, const QString& identifier,
                     QWidget* parent)
    : QWidget(parent), symbol_(symbol), icon_(new QLabel(this)), input_(new QLineEdit(this)) {
    setMinimumHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(10);
    icon_->setFixedWidth(symbolWidth);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setAccessibleName(QString());  // decoration only
    layout->addWidget(icon_);
    input_->setObjectName(identifier);
    input_->setAccessibleName(placeholder);
    input_->setPlaceholderText(placeholder);
    input_->setFrame(false);
    input_->setFont(AuthType::field());
    // The line edit must paint no background of its own, or it would cover the glass that this
    // widget draws behind it.
    input_->setAttribute(Qt::WA_TranslucentBackground);
    input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // A code is marked sensitive like a password but stays readable while typed; only a secret
    // also gets the Password echo mode.
    Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    if (kind == Kind::plain) hints |= Qt::ImhEmailCharactersOnly;
    if (kind != Kind::plain) hints |= Qt::ImhSensitiveData;
    if (kind == Kind::secret) input_->setEchoMode(QLineEdit::Password);
    input_->setInputMethodHints(hints);
    // Focus goes to the inner line edit, so this widget's own focus events would not report it.
    input_->installEventFilter(this);
    layout->addWidget(input_, 1);
    showFocus();
}

bool AuthField::focused() const { return input_->hasFocus(); }

void AuthField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    KitControlPaint::paintTextField(painter, QRectF(rect()), fieldRadius, focused());
}

bool AuthField::eventFilter(QObject* watched, QEvent* event) {
    // Qt changes the focus widget before it sends these events, so focused() already gives the new
    // state here, even though the line edit has not handled the event yet.
    if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        showFocus();
    return QWidget::eventFilter(watched, event);
}

void AuthField::showFocus() {
    const QColor tint = focused() ? PelluxTheme::mint() : SystemColors::secondary();
    icon_->setPixmap(Symbols::pixmap(symbol_, 16, tint, devicePixelRatioF()));
    update();
    Q_EMIT focusChanged();
}

SendCodeButton::SendCodeButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("authSendCode"));
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont font = AuthType::link();
    font.setWeight(QFont::DemiBold);
    setFont(font);
}

// A repeated call with the same text and flag costs no repaint. The flag is stored before the text
// so that the repaint picks the matching colour.
void SendCodeButton::setLabel(const QString& text, bool counting) {
    if (this->text() == text && counting_ == counting) return;
    counting_ = counting;
    setText(text);  // repaints this button alone; its width stays that of the longest label
    setAccessibleName(text);
}

QSize SendCodeButton::sizeHint() const {
    // Wide enough for the call to send, so the count never moves the field beside it.
    const QFontMetrics metrics(font());
    const int widest = std::max(metrics.horizontalAdvance(QStringLiteral("发送验证码")),
                                metrics.horizontalAdvance(QStringLiteral("60s")));
    // The text is drawn centred, so the extra 28 leaves 14 on each side of the widest label.
    return {widest + 28, fieldHeight};
}

// The base class is not called, so the disabled, pressed and focused looks all have to be drawn
// here. Disabled wins over pressed.
void SendCodeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.55);
    KitControlPaint::paintTextField(painter, QRectF(rect()), fieldRadius, false);
    painter.setPen(counting_ ? SystemColors::secondary() : PelluxTheme::mint());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The window carries this attribute when focus last moved by keyboard, so a mouse click shows
    // no ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Full opacity again, or the ring would fade along with a pressed button.
        painter.setOpacity(1);
        // Just inside the glass edge: the button is as tall as the field beside it.
        KitControlPaint::paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), fieldRadius - 3);
    }
}

AuthCard::AuthCard(QWidget* parent) : GlassSurface(22, parent) {}

// The card keeps a plain pointer and takes no ownership. The field's geometry is relative to its
// parent and is read here as card coordinates, which match only when the card is that parent.
void AuthCard::addGlowing(AuthField* field) {
    fields_.append(field);
    connect(field, &AuthField::focusChanged, this, [this, field] {
        // Only the glow's own rectangle around the field is painted again.
        const int margin = glowRadius * 2;
        // The margin is 24 on each side: a 300 by 50 field at (20, 30) repaints a 348 by 98 area
        // starting at (-4, 6).
        update(field->geometry().adjusted(-margin, -margin, margin, margin));
    });
}

void AuthCard::paintEvent(QPaintEvent* event) {
    // The glass comes first and the glow over it. Child widgets paint after their parent, so the
    // field covers the middle of the glow.
    GlassSurface::paintEvent(event);
    for (AuthField* field : fields_) {
        if (!field->isVisible() || !field->focused()) continue;
        // Fields of equal size share one picture; moving the focus to a field of another size
        // makes it again.
        if (glowSize_ != field->size()) {
            glowSize_ = field->size();
            glow_ = SoftShadow::roundedRect(glowSize_, fieldRadius, glowRadius,
                                            scaledAlpha(PelluxTheme::mint(), 0.28), devicePixelRatioF());
        }
        QPainter painter(this);
        // The picture reaches 12 beyond the field, so it starts that much further up and left: a
        // field at (20, 30) has it drawn at (8, 18).
        painter.drawPixmap(field->geometry().topLeft() - QPoint(glowRadius, glowRadius), glow_);
    }
}

}  // namespace tavorin
