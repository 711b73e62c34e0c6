/*
 * Lays out the gateway note and the mode picker together once, then show() switches between them.
 * Segments are identified by their index in routingModes, both when a press is turned into a mode
 * and when a stored mode is turned back into a selection. The view stores no mode itself: it emits
 * modeChosen() and waits for its owner to call show() again.
 */
#include "Shell/Home/RoutingCardView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SegmentedControl.h"
#include "Shell/Home/HomeCard.h"

namespace tavorin {

RoutingCardView::RoutingCardView(QWidget* parent)
    : QWidget(parent),
      gateway_(new QWidget(this)),
      picker_(new SegmentedControl(QStringLiteral("routingMode"), screenText("模式"), this)) {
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

    // The index doubles as the segment's id, so reordering routingModes moves labels and meanings
    // together.
    for (std::size_t index = 0; index < routingModes.size(); ++index) {
        const auto mode = routingModes[index];
        picker_->addSegment(
            QString::fromStdString(routingModeLabel(mode)),
            QStringLiteral("routingMode.") + QString::fromUtf8(clientcore::rawValue(mode).data()),
            static_cast<int>(index));
    }
    layout->addWidget(picker_);
    connect(picker_, &SegmentedControl::chosen, this,
            [this](int index) { Q_EMIT modeChosen(routingModes[static_cast<std::size_t>(index)]); });
}

void RoutingCardView::show(const RoutingCard& card, bool locked) {
    // Exactly one of the two is left visible for either kind of node.
    gateway_->setVisible(card.gateway);
    picker_->setVisible(!card.gateway);
    picker_->setEnabled(!locked);
    // The selection is set even while the picker is hidden, so it is already right when a gateway
    // node gives way to another.
    for (std::size_t index = 0; index < routingModes.size(); ++index)
        if (routingModes[index] == card.mode) picker_->setCurrent(static_cast<int>(index));
}

}  // namespace tavorin
