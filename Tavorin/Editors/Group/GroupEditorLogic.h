#pragma once
// The group editor's state: name, kind, the nodes added one by one, the ticked subscriptions
// and the keyword, and the group they make. Nothing is written until "保存"; a failed save or
// delete keeps everything as typed and shows the error's text. Main thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "clientcore/Models.h"

namespace tavorin {

class AppModel;
class ClientFeatures;

class GroupEditorLogic final : public QObject {
    Q_OBJECT

   public:
    // `existing` is the group under edit; absent for a new one.
    GroupEditorLogic(AppModel& model, ClientFeatures& features,
                     std::optional<clientcore::ProxyGroup> existing, QObject* parent = nullptr);

    AppModel& model() const { return model_; }
    const std::optional<clientcore::ProxyGroup>& existing() const { return existing_; }
    // "新建代理组" or "编辑代理组".
    std::string title() const;

    const std::string& name() const { return name_; }
    void setName(std::string name);
    clientcore::GroupKind kind() const { return kind_; }
    void setKind(clientcore::GroupKind kind);
    // The caption under the kind control.
    std::string kindCaption() const;
    const std::vector<clientcore::Uuid>& nodeIDs() const { return nodeIDs_; }
    bool hasNode(const clientcore::Uuid& id) const { return chosen_.contains(id); }
    // Removes the node's first occurrence, or appends it.
    void toggleNode(const clientcore::Uuid& id);
    bool ticked(const clientcore::Uuid& subscription) const {
        return subscriptionIDs_.contains(subscription);
    }
    void setTicked(const clientcore::Uuid& subscription, bool on);
    const std::string& filter() const { return filter_; }
    void setFilter(std::string filter);
    const std::optional<std::string>& error() const { return error_; }

    // The group "保存" stores, built from the state against the current snapshot.
    clientcore::ProxyGroup draft() const;
    bool canSave() const;
    std::size_t memberCount() const;
    // Whether the subscription section is there: the feature is on and there is a subscription.
    bool showsSubscriptions() const;
    // Positions in the snapshot's nodes of those that can be added one by one: neither an
    // SSL-VPN gateway nor a subscription's node.
    std::vector<std::size_t> addableNodes() const;

    QCoro::Task<void> save();
    // Deletes `existing`; does nothing for a new group.
    QCoro::Task<void> deleteGroup();

   Q_SIGNALS:
    // Anything the draft depends on changed (the state, the snapshot or the feature flag).
    void changed();
    void nodeToggled(const clientcore::Uuid& id);
    void subscriptionTicked(const clientcore::Uuid& subscription);
    void errorChanged();
    void dismissRequested();

   private:
    void setError(std::optional<std::string> error);
    // Awaits a save or delete: the sheet closes once it landed, its error stays on the sheet.
    QCoro::Task<void> landed(QCoro::Task<void> change);

    AppModel& model_;
    ClientFeatures& features_;
    std::optional<clientcore::ProxyGroup> existing_;
    clientcore::Uuid newID_ = clientcore::Uuid::random();
    std::string name_;
    clientcore::GroupKind kind_ = clientcore::GroupKind::urltest;
    std::vector<clientcore::Uuid> nodeIDs_;
    std::unordered_set<clientcore::Uuid> chosen_;  // the same ids, for the rows' marks
    std::unordered_set<clientcore::Uuid> subscriptionIDs_;
    std::string filter_;
    std::optional<std::string> error_;
    bool saving_ = false;
};

}  // namespace tavorin
