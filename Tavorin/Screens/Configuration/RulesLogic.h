#pragma once
// The logic of the configuration tab "配置": the connection rows, the footer shown without
// nodes, the detail of the routing row, and the locked flag that disables the whole tab. It
// changes nothing itself: the add button and the rows ask the window for the editor sheet.
#include <QObject>
#include <optional>
#include <string>

#include "clientcore/Models.h"

namespace tavorin {

class AppModel;
class ClientFeatures;
class ConnectionListModel;

class RulesLogic final : public QObject {
    Q_OBJECT
   public:
    RulesLogic(ClientFeatures& features, AppModel& model, bool locked, QObject* parent = nullptr);

    ConnectionListModel& connections() const { return *connections_; }
    // "<DNS> · <count> 条规则": the stored DNS server or "默认 DNS" when empty; the final
    // action is not a rule.
    std::string routingSummary() const;
    static std::string routingSummary(const clientcore::ClientSettings& settings);
    // Only without nodes: where nodes come from.
    std::optional<std::string> footer() const;

    bool locked() const { return locked_; }
    void setLocked(bool locked);

    // "手动添加节点" and a row: the editor for a new node, or for the row's node.
    void newConnection();
    void editConnection(int row);

   Q_SIGNALS:
    void routingSummaryChanged();
    void footerChanged();
    void lockedChanged();
    void newConnectionRequested();
    void editConnectionRequested(const clientcore::NodeProfile& node);

   private:
    void follow();

    ClientFeatures& features_;
    AppModel& model_;
    ConnectionListModel* connections_;
    bool locked_;
};

}  // namespace tavorin
