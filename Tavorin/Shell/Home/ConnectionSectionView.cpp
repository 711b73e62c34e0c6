/*
 * Builds the connection section's widgets once and then updates them in place from each
 * ConnectionSection value. The constructor creates every part, hides the optional ones and
 * forwards the three buttons' clicks as signals. show() skips a value equal to the last, otherwise
 * stores it and sets texts, colours, icons and visibility from it. A one-second timer redraws only
 * the uptime, from the stored section. The helper widgets handle what plain layouts do not: chips
 * that turn from a row into a column, and a status line that overlaps the orb's margin.
 */
#include "Shell/Home/ConnectionSectionView.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "Kit/Formatters.h"
#include "Kit/GlassSurface.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PowerOrb.h"
#include "Kit/ScreenText.h"
#include "Kit/StatusChip.h"
#include "Kit/Symbols.h"
#include "Shell/Home/HomeCard.h"
#include "clientcore/Models.h"

namespace tavorin {

namespace {

// The empty state's picture: a soft mint glow, a glass disc and the network symbol.
class EmptyHeroPicture : public QWidget {
   public:
    // The fixed height also sets the size of the glow, whose radius is half of it, 80 pixels.
    explicit EmptyHeroPicture(QWidget* parent) : QWidget(parent) { setFixedHeight(160); }

   protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // The blurred disc fades out within the picture's height, so no edge of it shows.
        const qreal reach = height() / 2.0;
        // With a radius of 80 the glow keeps its full tint out to 44 pixels, weakens by 64 and is
        // fully transparent at 80. The last stop must stay at alpha 0, or the circle's rim would
        // show.
        QRadialGradient glow(centre, reach);
        QColor mint = PelluxTheme::mint();
        mint.setAlphaF(0.14);
        glow.setColorAt(0, mint);
        glow.setColorAt(0.55, mint);
        mint.setAlphaF(0.06);
        glow.setColorAt(0.8, mint);
        mint.setAlphaF(0);
        glow.setColorAt(1, mint);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, reach, reach);
        const QRectF disc(centre.x() - 56, centre.y() - 56, 112, 112);
        painter.setBrush(QColor(255, 255, 255, 24));
        painter.drawEllipse(disc);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PelluxTheme::glassEdge(), 1));
        // A one pixel pen is centred on its path, so the half pixel inset keeps the edge inside
        // the disc.
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap symbol =
            Symbols::pixmap(QStringLiteral("network"), 44, PelluxTheme::mint(), devicePixelRatioF());
        // The offset is half of the symbol's 44 logical pixels; the device pixel ratio passed
        // above affects its sharpness, not its place.
        painter.drawPixmap(QPointF(centre.x() - 22, centre.y() - 22), symbol);
    }
};

// The chips side by side while they fit, else stacked.
class FactsRow : public QWidget {
   public:
    explicit FactsRow(QWidget* parent)
        : QWidget(parent), layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(8);
        layout_->setAlignment(Qt::AlignCenter);
    }
    void add(QWidget* chip) { layout_->addWidget(chip); }
    // Chooses the direction from the chips' preferred widths. Chips of 90, 70 and 100 pixels need
    // 260 + 2 * 8 = 276, so they stand side by side from a width of 276 and are stacked below
    // that. The 8 repeats the layout's spacing and must change with it.
    void fit() {
        int wanted = 0;
        int shown = 0;
        for (int index = 0; index < layout_->count(); ++index)
            if (QWidget* chip = layout_->itemAt(index)->widget(); chip && !chip->isHidden()) {
                wanted += chip->sizeHint().width();
                ++shown;
            }
        wanted += 8 * std::max(0, shown - 1);
        const auto direction = wanted <= width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Setting the direction invalidates the layout, so this is done only on a real change;
        // fit() runs on every resize.
        if (layout_->direction() != direction) layout_->setDirection(direction);
    }

   protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        fit();
    }

   private:
    QBoxLayout* layout_;
};

// The power button: the orb is its face and draws its focus ring, round, for keyboard focus.
class OrbButton : public QPushButton {
   public:
    using QPushButton::QPushButton;
    // The orb is a child of the button and so can only be made after it. Until this call orb_ is
    // null and the focus handlers leave it alone.
    void setOrb(PowerOrb* orb) { orb_ = orb; }

   protected:
    // Left empty so that the style draws no button frame under the orb, which paints itself as a
    // child widget.
    void paintEvent(QPaintEvent*) override {}
    void focusInEvent(QFocusEvent* event) override {
        QPushButton::focusInEvent(event);
        // A click also gives focus, but only focus gained another way, such as by Tab, shows the
        // ring.
        if (orb_) orb_->setFocusRing(event->reason() != Qt::MouseFocusReason);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPushButton::focusOutEvent(event);
        // A popup takes the focus only for a while, so the ring stays until the focus leaves for
        // another reason.
        if (orb_ && event->reason() != Qt::PopupFocusReason) orb_->setFocusRing(false);
    }

   private:
    PowerOrb* orb_ = nullptr;
};

// The orb over its status line, whose letters begin 14 pixels below the orb's ring: the orb's
// widget keeps a margin for its halo, which the status line overlaps. The orb's button has a
// fixed size.
class OrbStack : public QWidget {
   public:
    // The orb's minimum size is used as its real size throughout, so the caller must give it a
    // fixed size before building the stack.
    OrbStack(QWidget* orb, QLabel* status, QWidget* parent) : QWidget(parent), orb_(orb), status_(status) {
        for (QWidget* part : {orb_, static_cast<QWidget*>(status_)}) {
            part->setParent(this);
            // Changing a widget's parent hides it, so each part has to be shown again.
            part->show();
        }
        // The status line reaches into the orb's margin and must lie above it to stay readable.
        status_->raise();
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The status line may need more height at a narrower width, so the parent layout has to
        // ask for the height by width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return statusTop() + statusHeight(width); }
    QSize sizeHint() const override {
        const int width = std::max(orb_->minimumSize().width(), status_->sizeHint().width());
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        return {orb_->minimumSize().width(), heightForWidth(orb_->minimumSize().width())};
    }

   protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {  // the status line's text changed
            updateGeometry();
            // A new text may leave the stack's size as it was, and then no resize event follows;
            // the parts are therefore placed here as well as in resizeEvent().
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

   private:
    static constexpr int statusSpacing = 14;
    int statusTop() const {
        // The ring is centred in the orb's widget. If that were 200 pixels high with a ring of
        // 120, the ring would end at 100 + 60 = 160, and a letter inset of 5 would put the label
        // at 160 + 14 - 5 = 169.
        const int ringBottom = orb_->minimumSize().height() / 2 + PowerOrb::ringDiameter / 2;
        return ringBottom + statusSpacing - letterInset();
    }
    // From the line's top to the top of its letters: the font's ascent leaves room above them.
    int letterInset() const {
        const QString text = status_->text();
        if (text.isEmpty()) return 0;
        const QFontMetrics metrics = status_->fontMetrics();
        // The tight rectangle is measured from the baseline, so its top is negative for letters
        // above it: an ascent of 20 and a top of -15 leave 5 pixels. The result depends on the
        // text, so the label can shift slightly when the status changes.
        return std::max(0, metrics.ascent() + metrics.tightBoundingRect(text).top());
    }
    int statusHeight(int width) const {
        const int forWidth = status_->heightForWidth(width);
        // QLabel answers -1 when its height does not depend on the width; its size hint then gives
        // the height.
        return forWidth >= 0 ? forWidth : status_->sizeHint().height();
    }
    void place() {
        const QSize orb = orb_->minimumSize();
        orb_->setGeometry((width() - orb.width()) / 2, 0, orb.width(), orb.height());
        status_->setGeometry(0, statusTop(), width(), statusHeight(width()));
    }

    QWidget* orb_;
    QLabel* status_;
};

QPushButton* capsuleButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list. The
// class must therefore declare orbButton_ before the orb and its opacity effect, facts_ before the
// three chips, and traffic_ before its three labels, as each is passed on as a parent.
ConnectionSectionView::ConnectionSectionView(QWidget* parent)
    : QWidget(parent),
      hero_(new QWidget(this)),
      orbButton_(new OrbButton(this)),
      orb_(new PowerOrb(PowerOrbMode::off, orbButton_)),
      orbOpacity_(new QGraphicsOpacityEffect(orbButton_)),
      status_(homeLabel(KitLook::weighted(KitLook::title(), QFont::Bold), PelluxTheme::ink(), true, this)),
      detail_(homeLabel(KitLook::subheadline(), SystemColors::secondary(), true, this)),
      firstImport_(capsuleButton(QStringLiteral("emptyPrimaryAction"), this)),
      facts_(new FactsRow(this)),
      network_(new StatusChip(QStringLiteral("network"), {}, facts_)),
      latency_(new StatusChip(QStringLiteral("bolt.horizontal"), {}, facts_)),
      uptime_(new StatusChip(QStringLiteral("clock"), {}, facts_)),
      uptimeTicks_(new QTimer(this)),
      traffic_(new QWidget(this)),
      uplink_(homeLabel(KitLook::caption(), SystemColors::secondary(), false, traffic_)),
      downlink_(homeLabel(KitLook::caption(), SystemColors::secondary(), false, traffic_)),
      total_(homeLabel(KitLook::caption(), SystemColors::secondary(), false, traffic_)),
      recheck_(capsuleButton(QStringLiteral("recheckConnection"), this)),
      paused_(homeLabel(KitLook::caption(), SystemColors::secondary(), true, this)) {
    setObjectName(QStringLiteral("connectionSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(14);

    auto* heroLayout = new QVBoxLayout(hero_);
    heroLayout->setContentsMargins(0, 0, 0, 0);
    heroLayout->setSpacing(14);
    heroLayout->addWidget(new EmptyHeroPicture(hero_));
    auto* emptyTitle =
        homeLabel(KitLook::weighted(KitLook::title(), QFont::Bold), PelluxTheme::ink(), true, hero_);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setText(screenText("还没有可用节点"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    heroLayout->addWidget(emptyTitle);
    layout->addWidget(hero_);

    orbButton_->setObjectName(QStringLiteral("connectVPN"));
    orbButton_->setCursor(Qt::PointingHandCursor);
    static_cast<OrbButton*>(orbButton_)->setOrb(orb_);
    // Must come before the OrbStack is built below, which takes its measures from this fixed size.
    orbButton_->setFixedSize(orb_->sizeHint());
    // The orb covers the button, so without this it would receive the clicks meant for the button.
    orb_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The effect applies to the button with its children, so the orb fades too. The button takes
    // ownership of the effect.
    orbButton_->setGraphicsEffect(orbOpacity_);
    status_->setObjectName(QStringLiteral("connectionStatus"));
    status_->setAlignment(Qt::AlignCenter);
    orbStack_ = new OrbStack(orbButton_, status_, this);
    layout->addWidget(orbStack_);

    detail_->setObjectName(QStringLiteral("connectionDetail"));
    detail_->setAlignment(Qt::AlignCenter);
    layout->addWidget(detail_);

    firstImport_->setFont(KitLook::headline());
    firstImport_->setMinimumHeight(50);
    firstImport_->setMaximumWidth(320);
    // The radius of 25 is half the minimum height of 50, which makes the ends round; the two must
    // change together. The re-check button below does the same with 22 and 44.
    firstImport_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 25px; "
                       "padding: 0 24px; } QPushButton:disabled { color: %3; }")
            .arg(PelluxTheme::mint().name(), PelluxTheme::onAccent().name(),
                 PelluxTheme::onAccent().lighter(250).name()));
    layout->addSpacing(4);
    layout->addWidget(firstImport_, 0, Qt::AlignHCenter);

    network_->setObjectName(QStringLiteral("networkChip"));
    latency_->setObjectName(QStringLiteral("latencyChip"));
    uptime_->setObjectName(QStringLiteral("uptimeChip"));
    uptime_->setAccessibleDescription(screenText("连接时长"));
    auto* facts = static_cast<FactsRow*>(facts_);
    facts->add(network_);
    facts->add(latency_);
    facts->add(uptime_);
    layout->addWidget(facts_);

    traffic_->setObjectName(QStringLiteral("trafficSummary"));
    auto* figures = new QHBoxLayout(traffic_);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(14);
    // This stretch and its twin after the total share the spare width equally and so keep the
    // figures centred.
    figures->addStretch(1);
    for (auto [symbol, figure] : {std::pair{"arrow.up", uplink_}, std::pair{"arrow.down", downlink_}}) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(3);
        auto* icon = new QLabel(traffic_);
        icon->setPixmap(
            Symbols::pixmap(QString::fromLatin1(symbol), 11, SystemColors::secondary(), devicePixelRatioF()));
        pair->addWidget(icon);
        pair->addWidget(figure);
        figures->addLayout(pair);
    }
    figures->addWidget(total_);
    figures->addStretch(1);
    layout->addWidget(traffic_);

    recheck_->setText(screenText("重新检测"));
    recheck_->setFont(KitLook::weighted(KitLook::subheadline(), QFont::Medium));
    recheck_->setMinimumHeight(44);
    recheck_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 22px; "
                       "padding: 0 18px; color: %3; }")
            .arg(PelluxTheme::rowGlass().name(QColor::HexArgb),
                 PelluxTheme::glassEdge().name(QColor::HexArgb), PelluxTheme::ink().name()));
    layout->addWidget(recheck_, 0, Qt::AlignHCenter);

    paused_->setObjectName(QStringLiteral("onDemandPaused"));
    paused_->setAlignment(Qt::AlignCenter);
    paused_->setText(screenText("自动连接已暂停，手动连接后恢复"));
    layout->addWidget(paused_);

    // Hidden until show() says otherwise: a hidden part is neither styled nor measured when
    // the page first appears.
    for (QWidget* part :
         std::initializer_list<QWidget*>{hero_, firstImport_, facts_, traffic_, recheck_, paused_})
        part->hide();

    // The timer is only set up here; show() starts it when there is a start time to count from.
    uptimeTicks_->setInterval(1000);
    connect(uptimeTicks_, &QTimer::timeout, this, &ConnectionSectionView::showUptime);
    connect(orbButton_, &QPushButton::clicked, this, &ConnectionSectionView::powerPressed);
    connect(firstImport_, &QPushButton::clicked, this, &ConnectionSectionView::firstImportPressed);
    connect(recheck_, &QPushButton::clicked, this, &ConnectionSectionView::recheckPressed);
}

// Applies a section to the widgets. Values inside an optional are read only when it is present, so
// a part being hidden keeps its last text.
void ConnectionSectionView::show(const ConnectionSection& section) {
    // Before the first call section_ holds defaults, and a section equal to them would be skipped
    // without first_.
    if (!first_ && section == section_) return;
    // Setting a button's icon repaints it, so icons are set only when they change.
    const bool first = std::exchange(first_, false);
    // section_ must hold the new value before showUptime() runs, since that reads the member. The
    // old value is kept for the icon comparisons.
    const ConnectionSection previous = std::exchange(section_, section);

    hero_->setVisible(section.showsEmptyHero);
    orbStack_->setVisible(!section.showsEmptyHero);
    orb_->setMode(section.orbMode);
    orbOpacity_->setOpacity(section.orbOpacity);
    orbButton_->setEnabled(section.orbEnabled);
    orbButton_->setAccessibleName(QString::fromStdString(section.orbAccessibleName));
    orbButton_->setAccessibleDescription(QString::fromStdString(section.statusText));
    status_->setText(QString::fromStdString(section.statusText));
    setLabelColor(*status_,
                  section.statusColor == ConnectionSection::StatusColor::success   ? PelluxTheme::success()
                  : section.statusColor == ConnectionSection::StatusColor::warning ? PelluxTheme::warning()
                                                                                   : PelluxTheme::ink());
    detail_->setText(QString::fromStdString(section.detailText));

    firstImport_->setVisible(section.firstImport.has_value());
    if (section.firstImport) {
        firstImport_->setText(QString::fromStdString(section.firstImport->title));
        if (first || !previous.firstImport || previous.firstImport->symbol != section.firstImport->symbol)
            firstImport_->setIcon(
                Symbols::icon(QString::fromStdString(section.firstImport->symbol), PelluxTheme::onAccent()));
        firstImport_->setEnabled(section.firstImport->enabled);
    }

    facts_->setVisible(section.facts.has_value());
    if (section.facts) {
        network_->setSymbol(QString::fromStdString(section.facts->networkSymbol));
        network_->setText(QString::fromStdString(section.facts->networkLabel));
        network_->setAccessibleName(QString::fromStdString(section.facts->networkAccessibleName));
        latency_->setVisible(section.facts->latencyMS.has_value());
        if (section.facts->latencyMS) {
            latency_->setText(QString::number(*section.facts->latencyMS) + QStringLiteral(" ms"));
            latency_->setAccessibleName(
                screenText("延迟 %lld 毫秒", {std::to_string(*section.facts->latencyMS)}));
        }
        uptime_->setVisible(section.facts->connectedSince.has_value());
        // Showing or hiding a chip need not resize the row, so its direction is checked here too.
        static_cast<FactsRow*>(facts_)->fit();
    }
    showUptime();
    // Starting a running timer begins its second anew. Sections that arrive faster than once a
    // second would hold back the tick, which is why the uptime is also shown directly above.
    if (section.facts && section.facts->connectedSince)
        uptimeTicks_->start();
    else
        uptimeTicks_->stop();

    traffic_->setVisible(section.traffic.has_value());
    if (section.traffic) {
        uplink_->setText(Formatters::byteCount(section.traffic->uplinkRate) + QStringLiteral("/s"));
        downlink_->setText(Formatters::byteCount(section.traffic->downlinkRate) + QStringLiteral("/s"));
        total_->setText(screenText("本次 %@", {Formatters::byteCount(section.traffic->total).toStdString()}));
        // Built from the labels just set, so the spoken summary matches the visible figures.
        traffic_->setAccessibleName(uplink_->text() + QLatin1Char(' ') + downlink_->text() +
                                    QLatin1Char(' ') + total_->text());
    }

    recheck_->setVisible(section.recheckBusy.has_value());
    if (section.recheckBusy) {
        recheck_->setEnabled(!*section.recheckBusy);
        // Compares the optionals themselves, so a button that reappears, going from no value to
        // false, also gets its icon set.
        if (first || previous.recheckBusy != section.recheckBusy)
            recheck_->setIcon(Symbols::icon(*section.recheckBusy
                                                ? QStringLiteral("arrow.triangle.2.circlepath")
                                                : QStringLiteral("arrow.clockwise"),
                                            PelluxTheme::ink()));
    }
    paused_->setVisible(section.showsPaused);
}

void ConnectionSectionView::showUptime() {
    // Also called by show() for sections without a start time, where there is nothing to count.
    if (!section_.facts || !section_.facts->connectedSince) return;
    // The start time counts from the library's reference date and the clock from the Unix epoch,
    // so the offset between the two is taken off as well. With a start at 100 and a clock 165
    // seconds past the reference date, the chip shows 65 seconds.
    const auto since = static_cast<std::int64_t>(section_.facts->connectedSince->secondsSinceReferenceDate);
    uptime_->setText(Formatters::timer(
        QDateTime::currentSecsSinceEpoch() -
        static_cast<std::int64_t>(clientcore::Timestamp::referenceDateUnixSeconds) - since));
}

}  // namespace tavorin
