/*
 * Draws the plan and quota card and keeps its texts, colours and accessible name in step with a
 * QuotaSummary. The constructor builds all the child widgets once; refresh then only fills,
 * colours, shows or hides them. A new summary, a new clock and the hourly timer all lead to
 * refresh, which recomputes everything from summary_, clock_ and zone_. When an open action is
 * set, a left click or a key press calls it.
 */
#include "Shell/Summary/QuotaCard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/Symbols.h"
#include "Platform/AppMessages.h"

namespace tavorin {

// A thin rounded bar in the level colour.
class QuotaProgressBar : public QWidget {
   public:
    QuotaProgressBar() {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(double fraction, const QColor& colour) {
        fraction_ = std::clamp(fraction, 0.0, 1.0);
        colour_ = colour;
        update();
    }
    double fraction() const { return fraction_; }

   protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal radius = height() / 2.0;
        painter.setBrush(PelluxTheme::rowGlass());
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        if (fraction_ <= 0) return;
        painter.setBrush(colour_);
        // The filled part is never narrower than the bar is high, so its ends stay round: 1% of a
        // 200 pixel bar would be 2 pixels and is drawn as 6.
        painter.drawRoundedRect(QRectF(0, 0, std::max<qreal>(height(), width() * fraction_), height()),
                                radius, radius);
    }

   private:
    double fraction_ = 0;
    QColor colour_;
};

namespace {

constexpr int hourMs = 3600 * 1000;

// Plain text shows a plan name literally, even if it holds markup. The label is made without a
// parent and gets one, and so an owner, when it is added to a layout of the card.
QLabel* label(const QFont& font, const QString& name = {}) {
    auto* made = new QLabel;
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    if (!name.isEmpty()) made->setObjectName(name);
    return made;
}

void colour(QLabel* target, const QColor& colour) {
    QPalette palette = target->palette();
    palette.setColor(QPalette::WindowText, colour);
    target->setPalette(palette);
}

}  // namespace

QuotaCard::QuotaCard(QuotaSummary summary, std::function<void()> open, QWidget* parent)
    : GlassSurface(22, parent),
      summary_(std::move(summary)),
      open_(std::move(open)),
      clock_([] { return QDateTime::currentDateTime(); }),
      zone_(QTimeZone::systemTimeZone()) {
    setObjectName(QStringLiteral("quotaCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without an action the card takes no hand cursor and no focus policy of its own.
    if (open_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The widgets must exist before the first refresh, which writes to them without checking for
    // null.
    build();
    hourly_.setInterval(hourMs);
    connect(&hourly_, &QTimer::timeout, this, &QuotaCard::refresh);
    hourly_.start();
    refresh();
}

void QuotaCard::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    plan_ = label(KitLook::headline(), QStringLiteral("quotaPlan"));
    colour(plan_, PelluxTheme::ink());
    stateBadge_ = label(KitLook::weighted(KitLook::caption(), QFont::DemiBold));
    colour(stateBadge_, SystemColors::red());
    stateBadge_->setContentsMargins(7, 2, 7, 2);
    const QColor red = SystemColors::red();
    // The tint is the red of the text at 15% opacity, put together from its channels because a
    // style sheet takes the colour as text.
    stateBadge_->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 0.15); border-radius: 8px;")
                                   .arg(red.red())
                                   .arg(red.green())
                                   .arg(red.blue()));
    expiry_ = label(KitLook::caption(), QStringLiteral("quotaExpiry"));
    chevron_ = new QLabel;
    chevron_->setPixmap(
        Symbols::pixmap(QStringLiteral("chevron.right"), 12, SystemColors::secondary(), devicePixelRatioF()));
    chevron_->setVisible(static_cast<bool>(open_));
    header->addWidget(plan_, 0, Qt::AlignBaseline);
    header->addWidget(stateBadge_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // The stretch can shrink to nothing in a narrow card; this spacing still holds the plan and
    // the expiry apart.
    header->addSpacing(8);
    header->addWidget(expiry_, 0, Qt::AlignVCenter);
    header->addWidget(chevron_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    unmeteredNote_ = label(KitLook::caption());
    unmeteredNote_->setText(QString::fromStdString(localized("流量由供应商统计")));
    colour(unmeteredNote_, SystemColors::secondary());
    column->addWidget(unmeteredNote_);

    bar_ = new QuotaProgressBar;
    column->addWidget(bar_);

    // A widget rather than a bare layout, so that refresh can hide the whole row with one call.
    usageRow_ = new QWidget;
    auto* usage = new QHBoxLayout(usageRow_);
    usage->setContentsMargins(0, 0, 0, 0);
    used_ = label(KitLook::subheadline(), QStringLiteral("quotaUsed"));
    colour(used_, PelluxTheme::ink());
    unlimited_ = label(KitLook::subheadline());
    unlimited_->setText(QString::fromStdString(localized("不限额度")));
    colour(unlimited_, SystemColors::secondary());
    remaining_ =
        label(KitLook::weighted(KitLook::subheadline(), QFont::DemiBold), QStringLiteral("quotaRemaining"));
    usage->addWidget(used_);
    usage->addStretch(1);
    usage->addSpacing(8);
    usage->addWidget(unlimited_);
    usage->addWidget(remaining_);
    column->addWidget(usageRow_);
}

void QuotaCard::setSummary(QuotaSummary summary) {
    summary_ = std::move(summary);
    refresh();
}

void QuotaCard::setClock(Clock clock, QTimeZone zone) {
    clock_ = std::move(clock);
    zone_ = std::move(zone);
    refresh();
}

QColor QuotaCard::levelColor(QuotaSummary::Level level) {
    switch (level) {
        case QuotaSummary::Level::normal:
            return PelluxTheme::success();
        case QuotaSummary::Level::warning:
            return PelluxTheme::warning();
        case QuotaSummary::Level::critical:
            return SystemColors::red();
    }
    // Reached only by a value outside the enumerators, which is shown as critical.
    return SystemColors::red();
}

void QuotaCard::refresh() {
    // The clock is read once, so the level, the expiry text and the days left all refer to the
    // same moment.
    const QDateTime now = clock_();
    level_ = summary_.level(now, zone_);
    const QColor levelColour = levelColor(level_);
    plan_->setText(QString::fromStdString(summary_.planName));
    stateBadge_->setVisible(summary_.state != "active");
    stateBadge_->setText(summary_.stateName());
    expiry_->setText(summary_.expiry(now, zone_));
    // With more than 7 days left the expiry stays grey; from 7 days down it takes the colour of
    // the level.
    colour(expiry_, summary_.daysLeft(now, zone_) > 7 ? SystemColors::secondary() : levelColour);

    unmeteredNote_->setVisible(!summary_.metered);
    const bool limited = summary_.metered && summary_.limit.has_value();
    bar_->setVisible(limited);
    if (limited) {
        const double limit = static_cast<double>(*summary_.limit);
        // A limit of zero or less counts as used up and fills the bar, which also avoids dividing
        // by zero. Otherwise 30 used of 120 gives 0.25, and use beyond the limit stops at 1.
        bar_->set(limit <= 0 ? 1 : std::min(static_cast<double>(summary_.used) / limit, 1.0), levelColour);
    }
    usageRow_->setVisible(summary_.metered);
    used_->setText(summary_.usedText());
    // This label and the remaining one sit in usageRow_, so for an unmetered plan they stay hidden
    // with the row whatever is set here.
    unlimited_->setVisible(!summary_.limit);
    remaining_->setVisible(summary_.limit.has_value());
    remaining_->setText(summary_.remainingText());
    colour(remaining_, levelColour);

    QStringList parts{plan_->text()};
    // isVisibleTo asks whether the badge would show if the card did. isVisible would be false
    // during the constructor's refresh, before the card is on screen, and the state would be left
    // out of the accessible name.
    if (stateBadge_->isVisibleTo(this)) parts << stateBadge_->text();
    parts << expiry_->text();
    if (summary_.metered) {
        parts << used_->text() << (summary_.limit ? remaining_->text() : unlimited_->text());
    } else {
        parts << unmeteredNote_->text();
    }
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

void QuotaCard::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the card does not open it, so a press can be taken back by
    // dragging away.
    if (open_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open_();
        return;
    }
    GlassSurface::mouseReleaseEvent(event);
}

void QuotaCard::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad. Other keys, and all keys on
    // a card without an action, go to the base class.
    if (open_ &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        open_();
        return;
    }
    GlassSurface::keyPressEvent(event);
}

}  // namespace tavorin
