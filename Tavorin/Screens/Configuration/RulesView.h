#pragma once
// The configuration tab "配置": the connections with the add button, and the rows to the
// routing page (pushed on the tab's own stack), the auto-connect page and the protection page
// (both sheets). Binds to RulesLogic; the window answers its editor requests.
#include <QPointer>
#include <QWidget>

class QListView;
class QPushButton;

namespace tavorin {

class AppModel;
class ClientFeatures;
class GlassForm;
class PageStack;
class RoutingSettingsView;
class RulesLogic;
class SectionNote;
class SettingsRow;
class VPNController;

class RulesView final : public QWidget {
    Q_OBJECT
   public:
    RulesView(ClientFeatures& features, AppModel& model, VPNController& vpn, bool locked,
              QWidget* parent = nullptr);

    RulesLogic& logic() const { return *logic_; }
    PageStack& stack() const { return *stack_; }
    QListView& connectionList() const { return *list_; }
    // Follows the window's locked flag, on the open routing page too.
    void setLocked(bool locked);

   private:
    void pushRouting();
    void openOnDemand();
    void openTunnelOptions();
    void refresh();
    void showList();

    RulesLogic* logic_;
    AppModel& model_;
    VPNController& vpn_;
    GlassForm* form_;
    PageStack* stack_;
    QPushButton* add_;
    QListView* list_;
    SectionNote* footer_;
    SettingsRow* routing_;
    QPointer<RoutingSettingsView> routingPage_;
};

}  // namespace tavorin
