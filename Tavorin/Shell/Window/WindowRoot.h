#pragma once
// The logic of the main window's root: it owns the window's application model, keeps which
// sheet or dialog is open, relays failures into the one alert and runs the window's
// lifecycle work. The widgets of the window only bind to it. Main thread only.
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "Kit/LatencyPill.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "Shell/Home/ConnectionSectionLogic.h"
#include "Shell/Picker/ProberLatency.h"
#include "Shell/Summary/QuotaSummary.h"
#include "State/AccountStore.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "Tunnel/VPNController.h"
#include "clientcore/Models.h"

namespace tavorin {

class SavedEndpointsIndex;

class WindowRoot : public QObject {
    Q_OBJECT
   public:
    // What the quota card shows: the subscription it opens (if any) and its summary.
    struct Quota {
        std::optional<clientcore::SubscriptionProfile> subscription;
        QuotaSummary summary;
        friend bool operator==(const Quota&, const Quota&) = default;
    };
    // Loads the managed service's usage record for a personal-account token.
    using QuotaLoader = std::function<QCoro::Task<UsageAccount>(std::string token, CancellationToken cancel)>;
    static QuotaLoader defaultQuotaLoader();

    struct Services {
        Clock* clock = nullptr;  // times the home latency probe; must outlive the root
        NodeLatency::Options latency;
        QuotaLoader loadQuota = defaultQuotaLoader();
        VPNController::Environment controller;  // the window's own controller
    };

    // `account` and `features` must outlive the root; the model is its own. Preferences are
    // read from the standard ones at each use (the model may replace them when it starts).
    WindowRoot(AccountStore& account, ClientFeatures& features, LaunchArguments arguments,
               std::unique_ptr<AppModel> model, Services services, QObject* parent = nullptr);
    ~WindowRoot() override;

    AccountStore& account() const { return account_; }
    AppModel& model() const { return *model_; }
    // The model's saved nodes by address, for the connection editors.
    SavedEndpointsIndex& savedEndpoints() const { return *savedEndpoints_; }
    ClientFeatures& features() const { return features_; }

    // Editing is off while the tunnel is up, a subscription is downloaded or the profile is read.
    bool locked() const;

    VPNController& vpn() const { return *vpn_; }
    // What the home page shows of the window's tunnel controller.
    const ConnectionState& connection() const { return connection_; }
    // Shows `state` in place of the controller's from now on (pictures and benchmarks of the
    // home page).
    void setConnectionForPicture(ConnectionState state);
    // The measured latency of the home page's target node, as a pill; none without a label.
    std::optional<LatencyPill> measuredLatency() const;
    PickerLatency& homeLatency() const { return *homeLatency_; }
    // The node whose latency and region the home page shows.
    std::optional<clientcore::NodeProfile> latencyTarget() const;

    // The window came on screen: the active flag goes into the model, feature flags are
    // refreshed, and the account sync, quota and latency work starts.
    void appear();
    // The window became active (true) or inactive. Becoming active again refreshes the
    // feature flags and syncs the account.
    void setSceneActive(bool active);
    bool sceneActive() const { return sceneActive_; }

    // The subscription whose quota the home page shows.
    std::optional<clientcore::SubscriptionProfile> quotaSubscription() const;
    const std::optional<Quota>& quota() const { return quota_; }
    QCoro::Task<void> refreshQuota();
    // Account synchronisation, then the automatic subscription update.
    QCoro::Task<void> syncAccount();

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
    void quotaChanged();
    void deletingSubscriptionChanged();
    void autoUpdateHoursChanged();
    void lockedChanged();

   private:
    // The keyed work: each runs again when what it depends on changes.
    struct LatencyKey {
        std::optional<clientcore::Uuid> node;
        bool active = false;
        friend bool operator==(const LatencyKey&, const LatencyKey&) = default;
    };
    struct QuotaKey {
        std::optional<clientcore::Uuid> subscription;
        bool active = false;
        bool closedSheet = true;
        friend bool operator==(const QuotaKey&, const QuotaKey&) = default;
    };
    void followKeys();
    // The latency key alone: what a change of the connection can move.
    void followLatencyKey();
    // Re-reads the controller once per turn of the event loop, however many fields changed.
    void followControllerSoon();
    void followController();
    void setQuota(std::optional<Quota> quota);
    // A refusal goes to the model's error text, once the deletion has landed.
    static QCoro::Task<void> deleteSubscription(QPointer<AppModel> model, clientcore::Uuid id);

    AccountStore& account_;
    ClientFeatures& features_;
    LaunchArguments arguments_;
    std::unique_ptr<AppModel> model_;
    // Goes before the model. The connection editor's first open after a profile change finds
    // its index built.
    std::unique_ptr<SavedEndpointsIndex> savedEndpoints_;
    std::unique_ptr<VPNController> vpn_;
    ConnectionState connection_;
    bool followPending_ = false;
    bool picture_ = false;  // a picture's state stands in for the controller's
    // Raised by the power button's disconnect: the connect task it interrupted writes nothing.
    std::uint64_t connectRun_ = 0;
    Services services_;
    std::unique_ptr<ProberLatency> homeLatency_;
    bool shown_ = false;
    bool sceneActive_ = false;
    std::optional<LatencyKey> latencyKey_;
    std::optional<QuotaKey> quotaKey_;
    std::uint64_t quotaRun_ = 0;  // a newer run makes an older one's result stale
    std::optional<Quota> quota_;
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
