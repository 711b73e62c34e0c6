#pragma once
// The upstream choice for one node: none, or any other node that is not an SSL-VPN gateway.
// The profile check refuses loops, long chains and changes while the tunnel runs; every
// refusal shows one fixed text. Main thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class AppModel;

class ViaPickerLogic final : public QObject {
    Q_OBJECT
   public:
    // `node` is a copy taken when the sheet opens; the marks follow the stored profile.
    ViaPickerLogic(AppModel& model, clientcore::NodeProfile node, QObject* parent = nullptr);

    AppModel& model() const { return model_; }
    const clientcore::NodeProfile& node() const { return node_; }
    // The stored upstream of the node; absent without one or once the node is gone.
    std::optional<clientcore::Uuid> current() const;
    // Positions in the snapshot's nodes of the nodes offered, in profile order.
    std::vector<std::size_t> candidates() const;
    std::string footer() const;
    const std::optional<std::string>& error() const { return error_; }

    // Sets the upstream (absent: none); closes the sheet on success.
    QCoro::Task<void> choose(std::optional<clientcore::Uuid> via);

   Q_SIGNALS:
    void errorChanged();
    void dismissRequested();

   private:
    AppModel& model_;
    clientcore::NodeProfile node_;
    std::optional<std::string> error_;
};

}  // namespace tavorin
