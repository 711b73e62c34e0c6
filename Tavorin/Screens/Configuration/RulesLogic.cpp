/*
 * Supplies the configuration tab with its connection rows, routing summary and footer, all taken
 * from the model's current snapshot and nodes. A new snapshot refills the rows and announces the
 * texts, which are worked out again when asked for; requests to edit leave as signals.
 */
#include "Screens/Configuration/RulesLogic.h"

#include "Platform/AppMessages.h"
#include "Screens/Configuration/ConnectionListModel.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"

namespace tavorin {

RulesLogic::RulesLogic(ClientFeatures& features, AppModel& model, bool locked, QObject* parent)
    : QObject(parent),
      features_(features),
      model_(model),
      connections_(new ConnectionListModel(this)),
      locked_(locked) {
    // Filled once by hand, as snapshotChanged reports later snapshots only.
    connections_->setNodes(model.sharedNodes());
    connect(&model, &AppModel::snapshotChanged, this, &RulesLogic::follow);
    connect(&features, &ClientFeatures::subscriptionsChanged, this, &RulesLogic::footerChanged);
}

void RulesLogic::follow() {
    connections_->setNodes(model_.sharedNodes());
    Q_EMIT routingSummaryChanged();
    Q_EMIT footerChanged();
}

std::string RulesLogic::routingSummary() const { return routingSummary(model_.snapshot().settings); }

std::string RulesLogic::routingSummary(const clientcore::ClientSettings& settings) {
    const std::string dns = settings.dnsServer.empty() ? localized("默认 DNS") : settings.dnsServer;
    // Routing row detail: DNS server, number of rules
    return localized("%@ · %lld 条规则", {dns, std::to_string(settings.rules.size())});
}

std::optional<std::string> RulesLogic::footer() const {
    // The nodes decide whether there is a footer, the subscriptions feature only its wording;
    // hence footerChanged follows both sources.
    if (!model_.snapshot().nodes.empty()) return std::nullopt;
    return localized(features_.subscriptions() ? "在连接页面添加节点或订阅。" : "在连接页面添加节点。");
}

void RulesLogic::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    Q_EMIT lockedChanged();
}

void RulesLogic::newConnection() {
    if (!locked_) Q_EMIT newConnectionRequested();
}

// The row comes from a view index, which gives -1 when invalid. With three nodes, rows 0 to 2
// pass.
void RulesLogic::editConnection(int row) {
    if (locked_ || row < 0 || row >= connections_->rowCount()) return;
    Q_EMIT editConnectionRequested(connections_->node(row));
}

}  // namespace tavorin
