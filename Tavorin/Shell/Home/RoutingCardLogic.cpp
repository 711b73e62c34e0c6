/*
 * Derives the routing card from the model's snapshot and saves a newly chosen mode, turning
 * failures into the model's error text.
 */
#include "Shell/Home/RoutingCardLogic.h"

#include <QPointer>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"

namespace tavorin {

RoutingCard RoutingCard::make(const AppModel& model) {
    const auto node = model.snapshot().selectedNode();
    // With no node selected the gateway flag is false, so the mode choice is shown.
    return {node && node->kind == clientcore::ProxyKind::fortinet, model.snapshot().settings.mode};
}

std::string routingModeLabel(clientcore::RoutingMode mode) {
    switch (mode) {
        case clientcore::RoutingMode::rule:
            return localized("配置规则");
        case clientcore::RoutingMode::global:
            return localized("全局代理");
        case clientcore::RoutingMode::direct:
            break;
    }
    return localized("直连");
}

QCoro::Task<void> chooseRoutingMode(AppModel& model, clientcore::RoutingMode mode) {
    // The model may be destroyed while the save is suspended; this pointer then reads null, where
    // the reference would dangle.
    const QPointer<AppModel> target(&model);
    try {
        co_await model.setRoutingMode(mode);
    } catch (const CancellationError&) {
        // The window and its model are gone.
    } catch (...) {
        if (target) target->setError(currentErrorText());
    }
}

}  // namespace tavorin
