#pragma once
// The logic of the main window's root: it owns the window's application model, keeps which
// sheet or dialog is open, relays failures into the one alert and runs the window's
// lifecycle work. The widgets of the window only bind to it. Main thread only.
#include <QObject>
#include <optional>
#include <string>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "Shell/Home/ConnectionSection.h"
#include "Shell/Summary/LatencyPill.h"
#include "State/AccountStore.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "clientcore/Models.h"

namespace tavorin {

class WindowRoot : public QObject {
    Q_OBJECT
   public:
    // `account` and `features` must outlive the root; the model is its own. Preferences are
    // read from the standard ones at each use (the model may replace them when it starts).
    WindowRoot(AccountStore& account, ClientFeatures& features, LaunchArguments arguments,
               std::unique_ptr<AppModel> model, QObject* parent = nullptr);
    ~WindowRoot() override;

    AccountStore& account() const { return account_; }
    AppModel& model() const { return *model_; }
    ClientFeatures& features() const { return features_; }

    // Editing is off while the tunnel is up or a subscription is downloaded.
    bool locked() const;

    // What the home page shows of the window's tunnel controller.
    const ConnectionState& connection() const { return connection_; }
    // The measured latency of the home page's target node, as a pill; none without a label.
    std::optional<LatencyPill> measuredLatency() const;

    // The power button: disconnects while the tunnel is active, else shows the privacy notice
    // until it was accepted once, else starts a connection.
    void pressPower();
    // Starts a connection from the window: validates the profile first; every failure goes
    // to the model's error text.
    void beginConnection();
    // The empty home's first-import button: the subscription sheet with subscriptions on,
    // the node import sheet without.
    void openFirstImport();
    // "重新检测": a manual, visible check that does not replace a running one.
    void recheck();

    // Sheets: each flag or item is set by the home page's controls and cleared when its sheet
    // closes, however it closes.
    bool showingImport() const { return showingImport_; }
    void setShowingImport(bool showing);
    bool showingConnectionEditor() const { return showingConnectionEditor_; }
    void setShowingConnectionEditor(bool showing);
    const std::optional<clientcore::NodeProfile>& editingNode() const { return editingNode_; }
    void setEditingNode(std::optional<clientcore::NodeProfile> node);
    bool showingSubscription() const { return showingSubscription_; }
    void setShowingSubscription(bool showing);
    bool showingNodes() const { return showingNodes_; }
    void setShowingNodes(bool showing);
    const std::optional<clientcore::SubscriptionProfile>& accountSubscription() const {
        return accountSubscription_;
    }
    void setAccountSubscription(std::optional<clientcore::SubscriptionProfile> subscription);
    bool showingPrivacy() const { return showingPrivacy_; }
    void setShowingPrivacy(bool showing);
    // The notice's accept action: connect once the sheet has closed.
    void acceptPrivacy() { connectAfterPrivacy_ = true; }
    // The notice closed, for any reason.
    void privacyClosed();

    // The deletion dialog: asked while a subscription is set here.
    const std::optional<clientcore::SubscriptionProfile>& deletingSubscription() const {
        return deletingSubscription_;
    }
    void setDeletingSubscription(std::optional<clientcore::SubscriptionProfile> subscription);
    // "删除订阅和节点": deletes through the model (a refusal goes to the alert), then closes.
    void confirmDeletion();

    // The alert "操作未完成" shows the model's error text; "知道了" clears it.
    void dismissError();

    // The interval of the automatic subscription update, in hours as stored (24 when nothing
    // is stored); any number is kept as chosen, the update pass reads unknown ones as daily.
    std::int64_t autoUpdateHours() const;
    void setAutoUpdateHours(std::int64_t hours);

   Q_SIGNALS:
    void showingImportChanged();
    void showingConnectionEditorChanged();
    void editingNodeChanged();
    void showingSubscriptionChanged();
    void showingNodesChanged();
    void accountSubscriptionChanged();
    void showingPrivacyChanged();
    void connectionChanged();
    void deletingSubscriptionChanged();
    void autoUpdateHoursChanged();
    void lockedChanged();

   private:
    AccountStore& account_;
    ClientFeatures& features_;
    LaunchArguments arguments_;
    std::unique_ptr<AppModel> model_;
    ConnectionState connection_;
    bool showingImport_ = false;
    bool showingConnectionEditor_ = false;
    std::optional<clientcore::NodeProfile> editingNode_;
    bool showingSubscription_ = false;
    bool showingNodes_ = false;
    std::optional<clientcore::SubscriptionProfile> accountSubscription_;
    bool showingPrivacy_ = false;
    bool connectAfterPrivacy_ = false;
    std::optional<clientcore::SubscriptionProfile> deletingSubscription_;
};

}  // namespace tavorin
