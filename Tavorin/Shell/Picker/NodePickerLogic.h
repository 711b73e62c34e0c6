#pragma once
// What the node picker sheet does, without its widgets: which sections, rows and controls it
// shows for the profile, the search text, the order and the latency results, and what its
// choice, delete, test and row actions do. The list model and the sheet only bind to it.
#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "Shell/Picker/NodeListFilter.h"
#include "clientcore/Models.h"

namespace tavorin {

class AppModel;
class ClientFeatures;
class PickerLatency;

class NodePickerLogic final : public QObject {
    Q_OBJECT

   public:
    // What the top of the node section shows before the rows.
    enum class EmptyState { none, noNodes, noResults };

    // One entry of a node row's context menu.
    struct MenuEntry {
        enum class Action { chooseVia, remove };
        Action action;
        std::string title;
        std::string symbol;
        bool destructive = false;
        friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
    };

    NodePickerLogic(AppModel& model, ClientFeatures& features, PickerLatency& latency, bool locked,
                    QObject* parent = nullptr);

    AppModel& model() const { return model_; }
    PickerLatency& latency() const { return latency_; }
    bool locked() const { return locked_; }
    // The window root's flag: true while the tunnel is active or a subscription update runs.
    void setLocked(bool locked);
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    NodeListFilter::Order order() const { return order_; }
    bool orderChosen() const { return orderChosen_; }
    // The user's pick in the order menu: it sticks for the rest of this sheet.
    void chooseOrder(NodeListFilter::Order order);

    // Derived values, recomputed on every call.
    bool searching() const;
    // Groups in profile order without the built-in fastest group, matching the search.
    std::vector<clientcore::ProxyGroup> groups() const;
    bool offersFastest() const;
    bool fastestSelected() const;

    bool showsFastest() const;
    bool showsGroupSection() const;
    bool showsNewGroup() const;
    bool newGroupEnabled() const;
    bool showsTestButton() const;
    bool showsOrderPicker() const;
    // The note under the node list: present once results exist.
    std::optional<std::string> footerNote() const;
    EmptyState emptyState(bool listIsEmpty) const;
    std::string emptyDescription() const;

    bool isSelected(const clientcore::Uuid& id) const;
    // "%@ · %lld 个节点" with the kind's name and the member count of the profile's group.
    std::string groupCaption(const clientcore::ProxyGroup& group) const;
    // Empty while locked; the upstream entry only for nodes that are not SSL-VPN gateways.
    std::vector<MenuEntry> menu(const clientcore::NodeProfile& node) const;

    // The choice action: nothing while locked; closes the sheet once the choice is saved.
    QCoro::Task<void> chooseFastest();
    QCoro::Task<void> chooseGroup(clientcore::ProxyGroup group);
    QCoro::Task<void> chooseNode(clientcore::NodeProfile node);
    // Deletes the node with this identifier; the sheet stays open. Its row leaves the list at
    // once, while the profile is saved, and comes back if the profile still holds the node then.
    QCoro::Task<void> deleteNode(clientcore::Uuid id);
    // "全部测速": every node of the profile in profile order, whatever the search.
    void testAll();
    // Row buttons and menu entries that open another sheet or page.
    void editNode(const clientcore::NodeProfile& node);
    void chooseVia(const clientcore::NodeProfile& node);
    void createGroup();
    void openGroup(const clientcore::Uuid& id);
    // "完成".
    void done();

   Q_SIGNALS:
    void lockedChanged();
    void searchChanged();
    void orderChanged();
    void dismissRequested();
    void editNodeRequested(const clientcore::NodeProfile& node);
    void viaRequested(const clientcore::NodeProfile& node);
    void newGroupRequested();
    void groupPageRequested(const clientcore::Uuid& id);
    // The deletion of this node has begun; it has ended, saved or refused.
    void nodeLeaving(const clientcore::Uuid& id);
    void nodeDeletionEnded(const clientcore::Uuid& id);

   private:
    // Closes the sheet once the choice has landed, when it was saved.
    QCoro::Task<void> landChoice(QCoro::Task<void> choice);
    void latencyRunningChanged();
    void setOrder(NodeListFilter::Order order);

    AppModel& model_;
    ClientFeatures& features_;
    PickerLatency& latency_;
    bool locked_;
    std::string search_;
    NodeListFilter::Order order_ = NodeListFilter::Order::added;
    bool orderChosen_ = false;
};

}  // namespace tavorin
