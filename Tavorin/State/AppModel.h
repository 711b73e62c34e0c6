#pragma once
// The application's one holder of the loaded profile and the only code that changes it.
// Every change is made on a copy, checked, saved whole through the profile store and only
// then published; keychain items are written after all checks and before the save, and
// removed again when the save fails. Main thread only: each published field has its own
// change signal, and the asynchronous operations suspend and resume there. The window reads
// the profile on a worker thread (Loading::background); the model is published here when
// it has been read, and until then shows the empty profile, has no store and saves nothing.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async.h"
#include "Platform/Preferences.h"
#include "State/AppAccount.h"
#include "State/AppError.h"
#include "State/RuleSetRefresh.h"
#include "clientcore/Models.h"
#include "clientcore/ProfileStore.h"

namespace tavorin {

// The automatic update interval, stored by its hours; defined with its loading and labels
// beside the update pass.
enum class SubscriptionAutoUpdate : int;

class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(clientcore::ProfileSnapshot snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(std::optional<std::string> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(std::string logs READ logs NOTIFY logsChanged)
    Q_PROPERTY(std::optional<clientcore::Uuid> updatingSubscriptionID READ updatingSubscriptionID NOTIFY
                   updatingSubscriptionIDChanged)
    Q_PROPERTY(bool updatingQuietly READ updatingQuietly NOTIFY updatingQuietlyChanged)
    Q_PROPERTY(bool updatingRuleSets READ updatingRuleSets NOTIFY updatingRuleSetsChanged)

   public:
    // Downloads a subscription's content. Throws clientcore::SubscriptionError, or
    // CancellationError once `token` is cancelled.
    using FetchOperation = std::function<QCoro::Task<QByteArray>(std::string url, CancellationToken token)>;

    // What importText did with its input.
    struct ImportOutcome {
        enum class Kind { imported, subscription };

        Kind kind = Kind::imported;
        std::int64_t count = 0;  // `imported`: nodes imported and saved
        std::string url;         // `subscription`: the address's absolute text; nothing was saved

        static ImportOutcome imported(std::int64_t count) { return {Kind::imported, count, {}}; }
        static ImportOutcome subscription(std::string url) { return {Kind::subscription, 0, std::move(url)}; }
        friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
    };

    // The running subscription download: cancelling the token cancels the transfer, and the
    // refresh that awaits it sees the cancellation even when the bytes already arrived.
    struct SubscriptionTask {
        CancellationToken token;
    };

    // A SubscriptionFetcher with the default transfer settings and the subscription limit.
    static FetchOperation defaultFetch();

    // Where the constructor reads the profile: before it returns, or on a worker thread, its
    // result published on a later turn of the event loop (the window: a large profile then
    // never holds up the click that opens it).
    enum class Loading { now, background };

    // Opens and loads the profile ("profiles.json" in the shared directory unless `storeURL`
    // is given). Never fails: a failure leaves the model without a store, with the empty
    // profile and the load-failure text in `error`, and the file untouched. Under
    // "--ui-testing" the process first switches to storage of its own (see AppModel.cpp).
    // Choosing the store and the test-data reset happen in the constructor either way.
    explicit AppModel(std::optional<std::filesystem::path> storeURL = std::nullopt,
                      FetchOperation fetchSubscription = defaultFetch(), Loading loading = Loading::now,
                      QObject* parent = nullptr);
    ~AppModel() override;

    // True while a background load runs: `snapshot` is the empty profile and nothing saves.
    // Every operation that reads the profile to change it (or to connect) first waits for the
    // load, so none works from the empty profile.
    bool loading() const { return pendingLoad_ != nullptr; }

    const clientcore::ProfileSnapshot& snapshot() const { return *snapshot_; }
    // The snapshot's nodes, shared with it: views that list every node hold them instead of a
    // copy. A published snapshot never changes; the next one comes with snapshotChanged, and
    // with the same list when the change left the nodes alone.
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> sharedNodes() const {
        return snapshot_->nodes.shared();
    }
    const std::optional<std::string>& error() const { return error_; }
    // The main window puts the message of a failed connection attempt here, and clears it.
    void setError(std::optional<std::string> message);
    const std::string& logs() const { return logs_; }
    const std::optional<clientcore::Uuid>& updatingSubscriptionID() const { return updatingSubscriptionID_; }
    bool updatingQuietly() const { return updatingQuietly_; }
    const std::map<clientcore::Uuid, clientcore::Timestamp>& autoUpdateAttempts() const {
        return autoUpdateAttempts_;
    }
    std::int64_t revision() const { return revision_; }
    std::int64_t generation() const { return generation_; }
    bool vpnActive() const { return vpnActive_; }
    // Written by the main window from the VPN controller's active flag.
    void setVpnActive(bool active) { vpnActive_ = active; }
    bool updatingRuleSets() const { return updatingRuleSets_; }
    // Downloads one rule-set file: a SubscriptionFetcher with the default transfer settings
    // and the rule-set limit unless replaced (tests).
    static FetchOperation defaultRuleSetFetch();
    void setRuleSetFetch(FetchOperation fetch) { fetchRuleSet_ = std::move(fetch); }

    // A selected node or, failing that, a selected group.
    bool hasSelection() const { return hasSelection_; }
    // ProfileSnapshot::memberCount of the profile's first group with this identifier, 0
    // without one. All groups are counted together once per published profile: counting a
    // keyword group tests every name of its subscriptions.
    std::size_t memberCount(const clientcore::Uuid& groupID) const;
    // Re-reads the event log into `logs`, older wordings shown in the current one.
    void refreshLogs();
    // Abandons the running subscription refresh, if any. Never fails.
    void cancelSubscriptionUpdate();

    // Nodes (AppModelNodes.cpp).
    // A subscription address is handed back; one link goes to importNode; anything else is
    // parsed as subscription content and imported as one batch.
    ImportOutcome importText(std::string_view text);
    void importNode(std::string_view link);
    // Saves a hand-edited node: `replacing` names the node it replaces (its own identifier),
    // `credentialSourceID` a node whose stored secret it reuses; without either secret, the
    // node's stored secret stays.
    void saveNode(const clientcore::NodeProfile& profile, const std::optional<std::string>& password,
                  const std::optional<clientcore::Uuid>& replacing,
                  const std::optional<clientcore::Uuid>& credentialSourceID);
    // Deletes the nodes at these positions of the node list (others are ignored), then their
    // keychain items. Never throws; a failure goes to `error`.
    void deleteNodes(const std::set<std::size_t>& positions);
    // Never throws; a failure goes to `error`.
    void select(const clientcore::NodeProfile& node);
    // Makes a new node the selection, unless an all-nodes group already takes it in.
    static void select(const clientcore::NodeProfile& node, clientcore::ProfileSnapshot& snapshot);

    // Groups and upstream chains (AppModelGroups.cpp). The first three never throw.
    void selectGroup(const clientcore::ProxyGroup& group);
    void selectFastest();
    void setGroupSelection(const clientcore::Uuid& groupID, const clientcore::Uuid& nodeID);
    void saveGroup(const clientcore::ProxyGroup& group);
    void deleteGroup(const clientcore::Uuid& id);
    void setVia(const clientcore::Uuid& nodeID, const std::optional<clientcore::Uuid>& via);
    // "C → B → A" for node A behind B behind C; absent without an upstream.
    std::optional<std::string> chainDescription(const clientcore::NodeProfile& node) const;

    // Routing settings and readiness (AppModelSettings.cpp).
    void saveSettings(const clientcore::ClientSettings& settings);
    // Rules (of `settings`, else the profile's) whose rule-set file is not on disk, one per file.
    std::vector<clientcore::RouteRule> missingRuleSets(
        const std::optional<clientcore::ClientSettings>& settings = std::nullopt) const;
    // The gate before connecting; changes nothing (but may wait for the profile).
    void validateConnection();

    // Subscriptions, the account mirror, the automatic update and rule-set downloads.
    QCoro::Task<void> addSubscription(std::string name, std::string urlText);
    QCoro::Task<void> updateSubscription(clientcore::Uuid id);
    void deleteSubscription(const clientcore::Uuid& id);
    QCoro::Task<void> syncAccountSubscription(std::optional<AccountSubscription> subscription,
                                              Preferences& defaults);
    QCoro::Task<void> autoUpdateSubscriptions(SubscriptionAutoUpdate schedule,
                                              std::optional<clientcore::Uuid> excluding,
                                              clientcore::Timestamp now);
    QCoro::Task<std::string> downloadRuleSets(clientcore::ClientSettings settings, RuleSetRefresh files);

   Q_SIGNALS:
    // A background load ended: its profile or its failure is published.
    void loaded();
    void snapshotChanged();
    void errorChanged();
    void logsChanged();
    void updatingSubscriptionIDChanged();
    void updatingQuietlyChanged();
    void updatingRuleSetsChanged();

   private:
    struct LoadedProfile;
    struct PendingLoad;
    // Publishes the background load's result, waiting for it first if it still runs; nothing
    // without a pending load.
    void finishLoading();
    // Publishes what the load read, or fails the model when it read nothing; nothing when
    // already published.
    void finishLoading(std::optional<LoadedProfile> read);
    // The failed state of creation: no store, the empty profile and the failure's text.
    void failLoading(std::optional<std::string> message = std::nullopt);

    // What a save does to a subscription refresh that is running: a refresh's own result
    // keeps it, every other change cancels it.
    enum class RunningRefresh { cancel, keep };
    // The one save step of every change but setGroupSelection: refuses without a store or
    // while the tunnel is active, saves, publishes, raises `revision` and handles a running
    // refresh as told. Nothing changes when it throws.
    void persist(clientcore::ProfileSnapshot snapshot, RunningRefresh refresh);
    // The common refresh of addSubscription and updateSubscription.
    QCoro::Task<void> refresh(clientcore::SubscriptionProfile subscription, std::string url, bool isNew);

    // Without `memberCounts`, they are counted on a worker thread.
    void setSnapshot(clientcore::ProfileSnapshot snapshot,
                     std::optional<std::vector<std::size_t>> memberCounts = std::nullopt);
    static QCoro::Task<void> countMembers(QPointer<AppModel> self,
                                          std::shared_ptr<const clientcore::ProfileSnapshot> snapshot);
    void noteSelection();
    void setUpdatingSubscriptionID(std::optional<clientcore::Uuid> id);
    void setUpdatingQuietly(bool quietly);
    void setUpdatingRuleSets(bool updating);

    std::shared_ptr<const clientcore::ProfileSnapshot> snapshot_ =
        std::make_shared<const clientcore::ProfileSnapshot>();
    // Whether the selection names a node or group of snapshot_, kept with it: finding out
    // walks every node, and the home page asks at each refresh.
    bool hasSelection_ = false;
    // memberCounts() of snapshot_: made on a worker thread, or when asked for before it is done.
    mutable std::optional<std::vector<std::size_t>> memberCounts_;
    std::optional<std::string> error_;
    std::string logs_;
    std::optional<clientcore::Uuid> updatingSubscriptionID_;
    bool updatingQuietly_ = false;
    std::map<clientcore::Uuid, clientcore::Timestamp> autoUpdateAttempts_;
    std::int64_t revision_ = 0;
    std::int64_t generation_ = 0;
    std::optional<SubscriptionTask> subscriptionTask_;
    bool vpnActive_ = false;
    // Absent when opening the profile failed, and until it has been read: no later operation
    // may write over the file.
    std::optional<clientcore::ProfileStore> store_;
    std::unique_ptr<PendingLoad> pendingLoad_;
    FetchOperation fetchSubscription_;
    bool updatingRuleSets_ = false;
    FetchOperation fetchRuleSet_ = defaultRuleSetFetch();

    // Tests reach the update state through it.
    friend class AppModelTestProbe;
};

}  // namespace tavorin
