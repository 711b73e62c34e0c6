#pragma once
// The application's one holder of the loaded profile and the only code that changes it.
// Every change waits for its turn in one queue (the profile's load holds the first), is made
// on a worker from the profile as its turn finds it (under the lock over the profile and the
// vault, read again when another process saved it since), checked, saved whole through the
// profile store and only then published; its credentials are written after all checks and before the
// save, and undone when the save fails. The main thread never waits for storage: a change
// answers its caller once its save is on disk. Main thread only: each published field has its
// own change signal, and the asynchronous operations suspend and resume there. The window
// reads the profile on a worker thread (Loading::background); until then the model shows the
// empty profile and every change waits.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <exception>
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
#include "State/ChangeQueue.h"
#include "State/Credentials.h"
#include "State/RuleSetRefresh.h"
#include "State/SharedStorage.h"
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
    // Choosing the store and the test-data reset happen in the constructor either way. Without
    // `credentials` the model opens the shared directory's own (Credentials::openShared()).
    explicit AppModel(std::optional<std::filesystem::path> storeURL = std::nullopt,
                      FetchOperation fetchSubscription = defaultFetch(), Loading loading = Loading::now,
                      std::shared_ptr<Credentials> credentials = nullptr, QObject* parent = nullptr);
    // The window's model: the shared directory's profile, read in the background, with the
    // window's owner of the credentials.
    static std::unique_ptr<AppModel> readingInBackground(std::shared_ptr<Credentials> credentials = nullptr);
    ~AppModel() override;

    // True while a background load runs: `snapshot` is the empty profile and every change
    // (and the check before connecting) waits in the queue behind the load.
    bool loading() const { return pendingLoad_ != nullptr; }

    const clientcore::ProfileSnapshot& snapshot() const { return *snapshot_; }
    // The snapshot's nodes, shared with it: views that list every node hold them instead of a
    // copy. A published snapshot never changes; the next one comes with snapshotChanged, and
    // with the same list when the change left the nodes alone.
    std::shared_ptr<const std::vector<clientcore::NodeProfile>> sharedNodes() const {
        return snapshot_->nodes.shared();
    }
    // The credentials of the profile's nodes and subscriptions: the screens read them here.
    Credentials& credentials() const { return *credentials_; }
    const std::shared_ptr<Credentials>& sharedCredentials() const { return credentials_; }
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

    // Every operation below that changes the profile runs in the change queue, in the order of
    // the calls, on the profile as it stands when its turn comes; its task ends once the change
    // is saved and published (or failed, with nothing changed). The ones that never throw put
    // their message into `error`. Arguments are taken by value: the task outlives the call.

    // Nodes (AppModelNodes.cpp).
    // A subscription address is handed back; one link is imported on its own; anything else is
    // parsed as subscription content and imported as one batch.
    QCoro::Task<ImportOutcome> importText(std::string text);
    // Saves a hand-edited node: `replacing` names the node it replaces (its own identifier),
    // `credentialSourceID` a node whose stored secret it reuses; without either secret, the
    // node's stored secret stays.
    QCoro::Task<void> saveNode(clientcore::NodeProfile profile, std::optional<std::string> password,
                               std::optional<clientcore::Uuid> replacing,
                               std::optional<clientcore::Uuid> credentialSourceID);
    // Deletes the nodes at these positions of the node list shown now (others are ignored),
    // then their keychain items. Never throws.
    QCoro::Task<void> deleteNodes(const std::set<std::size_t>& positions);
    // Never throws.
    QCoro::Task<void> select(clientcore::NodeProfile node);
    // Makes a new node the selection, unless an all-nodes group already takes it in.
    static void select(const clientcore::NodeProfile& node, clientcore::ProfileSnapshot& snapshot);

    // Groups and upstream chains (AppModelGroups.cpp). The first three never throw.
    QCoro::Task<void> selectGroup(clientcore::ProxyGroup group);
    QCoro::Task<void> selectFastest();
    QCoro::Task<void> setGroupSelection(clientcore::Uuid groupID, clientcore::Uuid nodeID);
    QCoro::Task<void> saveGroup(clientcore::ProxyGroup group);
    QCoro::Task<void> deleteGroup(clientcore::Uuid id);
    QCoro::Task<void> setVia(clientcore::Uuid nodeID, std::optional<clientcore::Uuid> via);
    // "C → B → A" for node A behind B behind C; absent without an upstream.
    std::optional<std::string> chainDescription(const clientcore::NodeProfile& node) const;

    // Routing settings and readiness (AppModelSettings.cpp).
    // Stores each field of `settings` that differs from `startedFrom`, the settings its caller
    // began with; the others stay as stored when the change lands, so a mode chosen on home
    // meanwhile outlives a routing page's save that left the mode alone.
    QCoro::Task<void> saveSettings(clientcore::ClientSettings settings,
                                   clientcore::ClientSettings startedFrom);
    // Home's routing choice: the mode alone, the rest as stored when the change lands.
    QCoro::Task<void> setRoutingMode(clientcore::RoutingMode mode);
    // Rules (of `settings`, else the profile's) whose rule-set file is not on disk, one per file.
    std::vector<clientcore::RouteRule> missingRuleSets(
        const std::optional<clientcore::ClientSettings>& settings = std::nullopt) const;
    // The gate before connecting, on the profile once every earlier change has landed;
    // changes nothing. Gives the profile it checked and the tunnel's start option for it.
    QCoro::Task<ConnectionStart> validateConnection();

    // Subscriptions, the account mirror, the automatic update and rule-set downloads.
    QCoro::Task<void> addSubscription(std::string name, std::string urlText);
    QCoro::Task<void> updateSubscription(clientcore::Uuid id);
    QCoro::Task<void> deleteSubscription(clientcore::Uuid id);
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
    // Publishes what the load read, or fails the model when it read nothing, and hands the
    // change queue on.
    void finishLoading(std::optional<LoadedProfile> read);
    // The failed state of creation: no store, the empty profile and the failure's text.
    void failLoading(std::optional<std::string> message = std::nullopt);

    // What a change's plan works from on its worker: the profile as its turn found it, and
    // what the model knew then.
    struct ChangeBasis {
        std::shared_ptr<const clientcore::ProfileSnapshot> profile;
        std::optional<clientcore::ProfileStore> store;  // absent: the profile could not be opened
        std::shared_ptr<Credentials> credentials;
        // Of the profile file as this model last read or wrote it: another one means another
        // process wrote it since, and the change reads it again.
        std::optional<Credentials::FileIdentity> profileIdentity;
        bool vpnActive = false;
        bool refreshRunning = false;

        const clientcore::ProfileSnapshot& current() const { return *profile; }
        // The save's own checks, in their order: the store, then the tunnel.
        void requireWritable() const;
    };
    // What a change makes of the profile.
    struct Edit {
        std::optional<clientcore::ProfileSnapshot> profile;  // absent: nothing to save
        SharedStorage::CredentialChanges credentials;        // before the save; undone when it fails
        SharedStorage::CredentialChanges released;           // erased once the profile is saved
        std::string event;                                   // recorded once saved; empty: none
        // A secret the change replaced without having been able to read it: a failed save
        // leaves the new one, since removing it would leave the node with none at all.
        std::optional<clientcore::Uuid> unreadSecret;
    };
    // Runs on a worker; throws to refuse the change.
    using Plan = std::function<Edit(const ChangeBasis&)>;
    // How a change is saved: `persist` refuses without a store or while the tunnel is active,
    // raises `revision` and cancels a running refresh; a refresh's own commit keeps it; the
    // member chosen in a group goes straight through the store (no tunnel check, no revision,
    // the refresh left alone) and without a store saves nothing.
    enum class SaveRule { persist, refreshCommit, groupSelection };
    // The one entry of every change: waits for its turn, then commits.
    QCoro::Task<void> change(SaveRule rule, Plan plan);
    // Makes the plan on a worker from the profile as it stands, writes its credentials, saves,
    // then publishes (and calls `published`), then removes the credentials it released;
    // nothing changes when it throws. Only with a turn held.
    QCoro::Task<void> commit(const ChangeQueue::Turn& turn, SaveRule rule, Plan plan,
                             std::function<void()> published = {});
    ChangeBasis basis() const;
    // What a save leaves for after its profile is shown, and the worker's part that does it.
    struct Aftermath {
        std::shared_ptr<Credentials> credentials;
        std::optional<clientcore::ProfileStore> store;
        std::optional<Credentials::FileIdentity> savedIdentity;  // of the profile the change wrote
        SharedStorage::CredentialChanges released;
        std::string event;
    };
    static void finish(const Aftermath& after);
    // A saved profile with its groups' member counts, both made on the worker: the screens
    // ask for the counts in the turn that publishes the profile.
    struct Published {
        std::shared_ptr<const clientcore::ProfileSnapshot> snapshot;  // null: nothing saved
        std::optional<std::vector<std::size_t>> memberCounts;
    };
    // The worker's part of a commit after the plan, up to the save; nothing when nothing was
    // saved. It takes the edit's profile and leaves the rest.
    static Published write(const ChangeBasis& basis, Edit& edit);
    struct Saved {
        Published published;
        Aftermath after;
        // The profile as another process left it, read again under the lock: what the change
        // was made on, and what is shown when it saved nothing.
        std::shared_ptr<const clientcore::ProfileSnapshot> reread;
        std::optional<Credentials::FileIdentity> identity;  // of the profile file now, when known
        std::exception_ptr refused;                         // the plan's refusal, after a re-read
    };
    QCoro::Task<void> removeNodes(std::vector<clientcore::Uuid> ids);
    // The common selection of select and selectGroup: never throws, puts `failure` into the
    // error text when the save fails.
    QCoro::Task<void> selectID(clientcore::Uuid id, std::string failure);
    // Runs on a worker: the settings a settings change makes of the ones stored at its turn.
    using SettingsChange = std::function<clientcore::ClientSettings(clientcore::ClientSettings stored)>;
    // The common save of saveSettings and setRoutingMode.
    QCoro::Task<void> changeSettings(SettingsChange chosen);
    // The common refresh of addSubscription and updateSubscription.
    QCoro::Task<void> refresh(clientcore::SubscriptionProfile subscription, std::string url, bool isNew);
    // Leaves the update state of the refresh of that generation, unless another owns it now.
    void endRefresh(std::int64_t generation);

    // Without `memberCounts`, they are counted on a worker thread.
    void setSnapshot(std::shared_ptr<const clientcore::ProfileSnapshot> snapshot,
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
    std::shared_ptr<Credentials> credentials_;
    std::optional<Credentials::FileIdentity> profileIdentity_;
    std::unique_ptr<PendingLoad> pendingLoad_;
    // Shared with the changes waiting in it, which it ends when the model goes.
    std::shared_ptr<ChangeQueue> changes_ = ChangeQueue::make();
    FetchOperation fetchSubscription_;
    bool updatingRuleSets_ = false;
    FetchOperation fetchRuleSet_ = defaultRuleSetFetch();

    // Tests reach the update state through it.
    friend class AppModelTestProbe;
};

}  // namespace tavorin
