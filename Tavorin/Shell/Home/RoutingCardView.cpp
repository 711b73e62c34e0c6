#include "Shell/Home/RoutingCardView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/KitControlPaint.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Shell/Home/HomeCard.h"

namespace tavorin {
namespace {

// A segment of the picker draws the kit's focus ring inside itself once the keyboard has moved
// the focus there: in the accent on a plain segment, and on the chosen one, which is filled
// with the accent (where Tab lands first), in the colour of its text.
class Segment final : public QPushButton {
   public:
    using QPushButton::QPushButton;

   protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
        QPainter painter(this);
        constexpr qreal inset = 4;
        KitControlPaint::paintFocusRing(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                        KitControlPaint::fieldRadius - inset,
                                        isChecked() ? PelluxTheme::onAccent() : PelluxTheme::accent());
    }
};

}  // namespace

RoutingCardView::RoutingCardView(QWidget* parent)
    : QWidget(parent),
      gateway_(new QWidget(this)),
      picker_(new QWidget(this)),
      segments_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = homeLabel(KitLook::weighted(KitLook::subheadline(), QFont::DemiBold), PelluxTheme::ink(),
                              false, this);
    heading->setText(screenText("路由模式"));
    layout->addWidget(heading);

    auto* gatewayLayout = new QVBoxLayout(gateway_);
    gatewayLayout->setContentsMargins(0, 0, 0, 0);
    auto* automatic = homeLabel(KitLook::headline(), PelluxTheme::ink(), true, gateway_);
    automatic->setText(screenText("自动（网关下发）"));
    gatewayLayout->addWidget(automatic);
    auto* note = homeLabel(KitLook::caption(), SystemColors::secondary(), true, gateway_);
    note->setText(screenText("使用网关提供的路由与 DNS；可访问范围由网关配置决定。"));
    gatewayLayout->addWidget(note);
    gateway_->setObjectName(QStringLiteral("gatewayRouting"));
    layout->addWidget(gateway_);

    picker_->setObjectName(QStringLiteral("routingMode"));
    picker_->setAccessibleName(screenText("模式"));
    auto* row = new QHBoxLayout(picker_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    segments_->setExclusive(true);
    for (std::size_t index = 0; index < routingModes.size(); ++index) {
        const auto mode = routingModes[index];
        auto* segment = new Segment(QString::fromStdString(routingModeLabel(mode)), picker_);
        segment->setObjectName(QStringLiteral("routingMode.") +
                               QString::fromUtf8(clientcore::rawValue(mode).data()));
        segment->setCheckable(true);
        segment->setMinimumHeight(32);
        segment->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; border: 1px solid %2; padding: 4px 10px; outline: none; }"
                "QPushButton:checked { background: %3; color: %4; }")
                .arg(PelluxTheme::rowGlass().name(QColor::HexArgb),
                     PelluxTheme::glassEdge().name(QColor::HexArgb), PelluxTheme::accent().name(),
                     PelluxTheme::onAccent().name()));
        segments_->addButton(segment, static_cast<int>(index));
        row->addWidget(segment, 1);
    }
    layout->addWidget(picker_);
    connect(segments_, &QButtonGroup::idClicked, this,
            [this](int index) { Q_EMIT modeChosen(routingModes[static_cast<std::size_t>(index)]); });
}

void RoutingCardView::show(const RoutingCard& card, bool locked) {
    gateway_->setVisible(card.gateway);
    picker_->setVisible(!card.gateway);
    picker_->setEnabled(!locked);
    for (std::size_t index = 0; index < routingModes.size(); ++index)
        if (routingModes[index] == card.mode) segments_->button(static_cast<int>(index))->setChecked(true);
}

}  // namespace tavorin
