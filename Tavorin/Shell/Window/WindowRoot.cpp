/*
 * Runs the logic behind the main window: it mirrors the VPN controller into one connection state,
 * starts and stops connections, and keeps the account subscription, usage card and latency
 * current. Controller signals are gathered into one update per event loop turn, and its changes
 * drive the locks and syncs. Work on the profile and network waits for appear(), which sets
 * shown_. The coroutines can outlive the object or be overtaken, so after waiting they check a
 * QPointer and, where a newer run may exist, a run counter. The setters signal real changes only,
 * and the view opens and closes its sheets from those signals.
 */
#include "Shell/Window/WindowRoot.h"

#include <QDateTime>
#include <QTimer>

#include "Editors/Connection/SavedEndpointsIndex.h"
#include "Kit/ScreenLog.h"
#include "Platform/ErrorText.h"
#include "Shell/Home/CurrentNodeCardLogic.h"
#include "Shell/Home/SubscriptionsCardLogic.h"
#include "State/SharedStorage.h"
#include "State/SubscriptionAutoUpdate.h"
#include "State/UsageAccount.h"
#include "clientcore/Models.h"

namespace tavorin {

namespace {

// Returns whether the field changed, and the setters signal only then. A sheet that resets an
// already cleared flag on closing therefore causes no second signal.
template <typename Value>
bool assign(Value& field, Value value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// Whether the error being handled is the account service refusing the sign-in.
bool signInRefused() {
    // Rethrows the exception in flight to look at its type, so this may only be called inside a
    // catch block; without a current exception, throw ends the process.
    try {
        throw;
    } catch (const AccountError& error) {
        return error.errorCase() == AccountError::Case::unauthorized;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The lambda captures nothing: the token arrives as a parameter and moves into api, which lives in
// the coroutine's frame until the load is done.
WindowRoot::QuotaLoader WindowRoot::defaultQuotaLoader() {
    return [](std::string token, CancellationToken cancel) -> QCoro::Task<UsageAccount> {
        const PersonalAccountAPI api(std::move(token));
        co_return co_await api.load(std::nullopt, std::move(cancel));
    };
}

// The model and the clock in the services must be set, because the endpoint index and the latency
// prober are built from references to them.
WindowRoot::WindowRoot(AccountStore& account, ClientFeatures& features, LaunchArguments arguments,
                       std::unique_ptr<AppModel> model, Services services, QObject* parent)
    : QObject(parent),
      account_(account),
      features_(features),
      arguments_(std::move(arguments)),
      model_(std::move(model)),
      savedEndpoints_(std::make_unique<SavedEndpointsIndex>(*model_)),
      services_(std::move(services)),
      homeLatency_(std::make_unique<ProberLatency>(*services_.clock, services_.latency)) {
    vpn_ = std::make_unique<VPNController>(services_.controller);
    connection_ = ConnectionState::of(*vpn_);
    // One change of the tunnel can raise several of these signals, so they all share the delayed
    // follow-up instead of each rebuilding the state.
    for (auto changed :
         {&VPNController::statusChanged, &VPNController::preparingChanged,
          &VPNController::verificationChanged, &VPNController::verifiedAtChanged,
          &VPNController::enterpriseDNSCheckedChanged, &VPNController::enterpriseStatusChanged,
          &VPNController::isEnterpriseChanged, &VPNController::statsChanged, &VPNController::linkChanged,
          &VPNController::networkSwitchingChanged, &VPNController::connectedSinceChanged,
          &VPNController::onDemandPausedChanged, &VPNController::awaitingApprovalChanged})
        connect(vpn_.get(), changed, this, &WindowRoot::followControllerSoon);
    connect(vpn_.get(), &VPNController::lastErrorChanged, this, [this] {
        // Only a present error is passed on. When the controller clears its own, the model's stays
        // until it is dismissed or replaced.
        if (vpn_->lastError()) model_->setError(*vpn_->lastError());
    });
    connect(model_.get(), &AppModel::updatingSubscriptionIDChanged, this, &WindowRoot::lockedChanged);
    connect(model_.get(), &AppModel::loaded, this, [this] {
        Q_EMIT lockedChanged();
        // The account sync and the automatic update waited for the profile: on a turn after
        // the one that published it.
        if (shown_) QTimer::singleShot(0, this, [this] { syncAccount(); });
    });
    connect(model_.get(), &AppModel::snapshotChanged, this, &WindowRoot::followKeys);
    connect(this, &WindowRoot::connectionChanged, this, &WindowRoot::followLatencyKey);
    connect(this, &WindowRoot::accountSubscriptionChanged, this, &WindowRoot::followKeys);
    connect(&features_, &ClientFeatures::managedServicesChanged, this, &WindowRoot::followKeys);
    connect(&account_, &AccountStore::tokenChanged, this, [this] {
        // A token change before appear() needs no sync here, as appear() starts one itself.
        if (shown_) syncAccount();
    });
}

void WindowRoot::followControllerSoon() {
    // Three signals in one turn queue one call: the first sets the flag and the other two return
    // here.
    if (followPending_) return;
    followPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before following, so a signal raised during the update queues another one
            // instead of being lost.
            followPending_ = false;
            followController();
        },
        Qt::QueuedConnection);
}

void WindowRoot::setConnectionForPicture(ConnectionState state) {
    // Set even when the state is equal, because from here on followController() must not replace
    // the given state with the controller's.
    picture_ = true;
    if (state == connection_) return;
    connection_ = std::move(state);
    Q_EMIT connectionChanged();
}

void WindowRoot::followController() {
    if (picture_) return;
    ConnectionState state = ConnectionState::of(*vpn_);
    if (state == connection_) return;
    // Read before connection_ is overwritten, to tell a switch on or off from a mere change in
    // statistics.
    const bool wasActive = connection_.active;
    connection_ = std::move(state);
    // Before appear() only the state is stored; appear() then passes it to the model. connection_
    // must already hold the new value here, because syncAccount() gives up while it is active.
    if (shown_ && connection_.active != wasActive) {
        model_->setVpnActive(connection_.active);
        if (connection_.active)
            model_->cancelSubscriptionUpdate();
        else
            syncAccount();
        Q_EMIT lockedChanged();
    }
    Q_EMIT connectionChanged();
}

std::optional<LatencyPill> WindowRoot::measuredLatency() const {
    const auto target = latencyTarget();
    if (!target) return std::nullopt;
    return homeLatency_->pill(target->id);
}

std::optional<clientcore::NodeProfile> WindowRoot::latencyTarget() const {
    // The namespace is needed, since this method's own name hides the free function.
    return tavorin::latencyTarget(model_->snapshot(), connection_.stats);
}

void WindowRoot::appear() {
    // A window can be shown many times, but the observer count and the first sync must happen
    // once.
    if (shown_) return;
    shown_ = true;
    followController();
    // Needed even after followController(), which does nothing if the tunnel was already up when
    // this object read its first state.
    model_->setVpnActive(connection_.active);
    if (connection_.active) model_->cancelSubscriptionUpdate();
    // The window's controller polls statistics whenever the tunnel is connected: the count is
    // raised once and never lowered by the window.
    vpn_->addStatsObserver();
    // An error the controller already held raises no further signal, so it is fetched here.
    if (vpn_->lastError()) model_->setError(*vpn_->lastError());
    features_.refresh(false);
    syncAccount();
    followKeys();
}

void WindowRoot::setSceneActive(bool active) {
    if (active == sceneActive_) return;
    sceneActive_ = active;
    if (active && shown_) {
        vpn_->refreshOnForeground();
        features_.refresh(false);
        syncAccount();
    }
    // Also runs when the window goes inactive, because both keys contain that flag. Going away and
    // coming back changes each key twice, so the return measures and loads again even with the
    // same node and subscription.
    followKeys();
}

void WindowRoot::followKeys() {
    followLatencyKey();
    if (!shown_) return;
    // Reading the subscriptions' addresses asks the keychain: not at every statistics report.
    const auto subscription = quotaSubscription();
    // The key holds what decides whether and for whom usage is loaded. An account subscription
    // turns the load off, and losing it changes the key and starts one.
    const QuotaKey quota{subscription ? std::optional(subscription->id) : std::nullopt, sceneActive_,
                         !accountSubscription_.has_value()};
    if (quota != quotaKey_) {
        quotaKey_ = quota;
        // Raised even when no new load follows. If a load began at run 4 and the window goes
        // inactive, the counter becomes 5 and the late answer is dropped.
        ++quotaRun_;  // a run of the previous key is stale now
        if (sceneActive_ && !accountSubscription_) refreshQuota();
    }
}

void WindowRoot::followLatencyKey() {
    if (!shown_) return;
    const auto target = latencyTarget();
    const LatencyKey latency{target ? std::optional(target->id) : std::nullopt, sceneActive_};
    // This is reached at every connection change, statistics included, so a test starts only when
    // the node's id or the window's activity differs from last time.
    if (latency != latencyKey_) {
        latencyKey_ = latency;
        if (sceneActive_ && target) homeLatency_->test({*target});
    }
}

// Picks the subscription whose usage the card shows, among those with a personal account token.
// The one containing the selected node wins, then the stored account subscription, then the first.
// With candidates A and B and the selected node in B, the result is B although A comes first.
std::optional<clientcore::SubscriptionProfile> WindowRoot::quotaSubscription() const {
    if (!features_.managedServices()) return std::nullopt;
    const auto& snapshot = model_->snapshot();
    std::vector<const clientcore::SubscriptionProfile*> candidates;
    for (const auto& subscription : snapshot.subscriptions)
        if (personalAccountToken(model_->credentials(), subscription.id)) candidates.push_back(&subscription);
    if (candidates.empty()) return std::nullopt;
    if (const auto node = snapshot.selectedNode())
        for (const auto* candidate : candidates)
            if (std::find(candidate->nodeIDs.begin(), candidate->nodeIDs.end(), node->id) !=
                candidate->nodeIDs.end())
                return *candidate;
    // A missing or unreadable id, or one that matches no candidate, falls through to the first
    // candidate.
    if (const auto text = Preferences::standard().text(preferencekeys::accountSubscriptionID))
        if (const auto stored = clientcore::Uuid::parse(*text))
            for (const auto* candidate : candidates)
                if (candidate->id == *stored) return *candidate;
    return *candidates.front();
}

QCoro::Task<void> WindowRoot::refreshQuota() {
    const auto target = quotaSubscription();
    if (!target) {
        setQuota(std::nullopt);
        co_return;
    }
    // Figures of another subscription are cleared before the wait, so they never stand under the
    // new one. Figures of the same subscription stay visible until the answer arrives.
    if (!quota_ || !quota_->subscription || quota_->subscription->id != target->id) setQuota(std::nullopt);
    // Taken before the wait and compared after it; a difference means the key has changed and this
    // answer belongs to the old one.
    const std::uint64_t run = quotaRun_;
    const QPointer<WindowRoot> self(this);
    try {
        // Inside the try, so a failure to read the stored secret is handled like a failed load.
        const std::string token = PersonalAccountAPI::token(model_->credentials().secret(target->id));
        UsageAccount account = co_await services_.loadQuota(token, CancellationToken());
        if (!self || self->quotaRun_ != run) co_return;
        self->setQuota(Quota{target, QuotaSummary(account)});
    } catch (...) {
        // A refused sign-in empties the card; any other failure keeps the last one.
        if (!signInRefused())
            qCWarning(screenLog, "the account card's usage could not be loaded: %s",
                      currentErrorLogText().c_str());
        else if (self && self->quotaRun_ == run)
            self->setQuota(std::nullopt);
    }
}

void WindowRoot::setQuota(std::optional<Quota> quota) {
    if (assign(quota_, std::move(quota))) Q_EMIT quotaChanged();
}

// Fetches the account's subscription, mirrors it into the model and then runs the automatic
// update, in that order. Each step waits, so the object is checked again before its members are
// used.
QCoro::Task<void> WindowRoot::syncAccount() {
    const QPointer<WindowRoot> self(this);
    // While the profile is read, the end of the read starts the sync.
    if (connection_.active || model_->updatingSubscriptionID() || model_->loading()) co_return;
    // Without a token this stays empty while mirror stays true, so signing out passes "no
    // subscription" to the model. A failed fetch is different: it clears mirror and leaves the
    // model alone.
    std::optional<AccountSubscription> subscription;
    bool mirror = true;
    if (account_.token()) {
        try {
            subscription = co_await account_.fetchSubscription();
        } catch (...) {
            // The account's subscription stays as it was mirrored last.
            qCWarning(screenLog, "the account's subscription could not be fetched: %s",
                      currentErrorLogText().c_str());
            mirror = false;
        }
        // The tunnel may have come up during the fetch, and then neither the mirroring nor the
        // update may start.
        if (!self || self->connection_.active) co_return;
    }
    if (mirror) {
        try {
            co_await self->model_->syncAccountSubscription(subscription, Preferences::standard());
        } catch (...) {
            // Mirroring failures are dropped; the automatic update still runs.
            qCWarning(screenLog, "mirroring the account's subscription failed: %s",
                      currentErrorLogText().c_str());
        }
        if (!self) co_return;
    }
    if (!self->features_.subscriptions()) co_return;
    Preferences& defaults = Preferences::standard();
    std::optional<clientcore::Uuid> accountSubscriptionID;
    if (const auto text = defaults.text(preferencekeys::accountSubscriptionID))
        accountSubscriptionID = clientcore::Uuid::parse(*text);
    const SubscriptionAutoUpdate schedule = loadSubscriptionAutoUpdate(defaults, self->arguments_);
    // While signed in, the account's own subscription is left out of the automatic update, since
    // the step above handles it; signed out, nothing is excluded.
    const auto excluding = self->account_.token() ? accountSubscriptionID : std::nullopt;
    co_await self->model_->autoUpdateSubscriptions(schedule, excluding, clientcore::Timestamp::now());
}

void WindowRoot::pressPower() {
    switch (
        powerAction(connection_.active, Preferences::standard().integer(preferencekeys::privacyVersion))) {
        case PowerAction::disconnect:
            // Makes a connection attempt still under way stale. If it began as run 1, the counter
            // is now 2, and the attempt ends at its next check without connecting or reporting an
            // error.
            ++connectRun_;
            vpn_->disconnect();
            return;
        case PowerAction::showPrivacyNotice:
            setShowingPrivacy(true);
            return;
        case PowerAction::connect:
            beginConnection();
            return;
    }
}

void WindowRoot::beginConnection() {
    // Only a quiet update gives way to the connection; one that is not quiet is left running.
    if (model_->updatingQuietly()) model_->cancelSubscriptionUpdate();
    // The lambda captures nothing and takes its values as parameters, because a coroutine's
    // parameters are kept in its frame while captures would die with the temporary lambda.
    // Validation comes first, and its result is moved into the connect call.
    [](QPointer<WindowRoot> self, std::uint64_t run) -> QCoro::Task<void> {
        std::optional<std::string> refusal;
        ConnectionStart start;
        try {
            start = co_await self->model_->validateConnection();
        } catch (const CancellationError&) {
            co_return;  // the window and its model are gone
        } catch (...) {
            refusal = currentErrorText();
        }
        // Checked before the refusal is reported, so an attempt that was stopped or replaced
        // leaves no error behind.
        if (!self || self->connectRun_ != run) co_return;
        if (refusal) {
            self->model_->setError(*refusal);
            self->model_->refreshLogs();
            co_return;
        }
        std::optional<std::string> failure;
        try {
            co_await self->vpn_->connect(std::move(start));
        } catch (...) {
            failure = currentErrorText();
        }
        // The window root may be gone, or its power button may have stopped this attempt.
        if (!self || self->connectRun_ != run) co_return;
        if (failure) self->model_->setError(*failure);
        self->model_->refreshLogs();
    }(this, ++connectRun_);
}

void WindowRoot::openFirstImport() {
    // Where subscriptions are switched off, the first import opens the plain import sheet instead.
    if (features_.subscriptions())
        setShowingSubscription(true);
    else
        setShowingImport(true);
}

// Marked as manual to tell the user's own check from the automatic ones.
void WindowRoot::recheck() { vpn_->startVerification({.manual = true}); }

void WindowRoot::setShowingPrivacy(bool showing) {
    if (assign(showingPrivacy_, showing)) Q_EMIT showingPrivacyChanged();
}

void WindowRoot::privacyClosed() {
    setShowingPrivacy(false);
    // Closing the notice without agreeing ends here.
    if (!connectAfterPrivacy_) return;
    // Reset before connecting, so one agreement starts one connection and a later closing of the
    // notice starts none.
    connectAfterPrivacy_ = false;
    beginConnection();
}

WindowRoot::~WindowRoot() = default;

bool WindowRoot::locked() const {
    // Any one of the three locks the window: an active tunnel, a subscription being updated, or a
    // profile still being read.
    return connection_.active || model_->updatingSubscriptionID().has_value() || model_->loading();
}

void WindowRoot::setShowingImport(bool showing) {
    if (assign(showingImport_, showing)) Q_EMIT showingImportChanged();
}

void WindowRoot::setShowingConnectionEditor(bool showing) {
    if (assign(showingConnectionEditor_, showing)) Q_EMIT showingConnectionEditorChanged();
}

void WindowRoot::setEditingNode(std::optional<clientcore::NodeProfile> node) {
    if (assign(editingNode_, std::move(node))) Q_EMIT editingNodeChanged();
}

void WindowRoot::setShowingSubscription(bool showing) {
    if (assign(showingSubscription_, showing)) Q_EMIT showingSubscriptionChanged();
}

void WindowRoot::setShowingNodes(bool showing) {
    if (assign(showingNodes_, showing)) Q_EMIT showingNodesChanged();
}

void WindowRoot::setAccountSubscription(std::optional<clientcore::SubscriptionProfile> subscription) {
    // The signal also reaches followKeys(), so setting or clearing this subscription stops or
    // restarts the usage load.
    if (assign(accountSubscription_, std::move(subscription))) Q_EMIT accountSubscriptionChanged();
}

void WindowRoot::setDeletingSubscription(std::optional<clientcore::SubscriptionProfile> subscription) {
    if (assign(deletingSubscription_, std::move(subscription))) Q_EMIT deletingSubscriptionChanged();
}

// The deletion gets its own copy of the id and starts before the reset, so clearing the field,
// which also closes the dialog's request, cannot affect it.
void WindowRoot::confirmDeletion() {
    if (deletingSubscription_)
        deleteSubscription(QPointer<AppModel>(model_.get()), deletingSubscription_->id);
    setDeletingSubscription(std::nullopt);
}

// Static in its use of state: it works on the guarded model pointer it is given, which may turn
// null during the wait and is checked before an error is stored.
QCoro::Task<void> WindowRoot::deleteSubscription(QPointer<AppModel> model, clientcore::Uuid id) {
    try {
        co_await model->deleteSubscription(id);
    } catch (const CancellationError&) {
        // The window and its model are gone.
    } catch (...) {
        if (model) model->setError(currentErrorText());
    }
}

void WindowRoot::dismissError() { model_->setError(std::nullopt); }

std::int64_t WindowRoot::autoUpdateHours() const {
    // With nothing stored, the interval counts as 24 hours.
    return Preferences::standard().integer(preferencekeys::subscriptionAutoUpdateHours).value_or(24);
}

void WindowRoot::setAutoUpdateHours(std::int64_t hours) {
    Preferences& defaults = Preferences::standard();
    // Choosing 24 while nothing is stored equals the default but is still written, so the choice
    // becomes explicit. Only a repeat of a stored value is skipped, without a signal.
    if (hours == autoUpdateHours() && defaults.contains(preferencekeys::subscriptionAutoUpdateHours)) return;
    defaults.setInteger(preferencekeys::subscriptionAutoUpdateHours, hours);
    Q_EMIT autoUpdateHoursChanged();
}

}  // namespace tavorin
