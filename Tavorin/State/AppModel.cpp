#include "State/AppModel.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Platform/LaunchArguments.h"
#include "Platform/WorkerJob.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "State/SubscriptionFetcher.h"

namespace tavorin {

namespace fs = std::filesystem;
using clientcore::ProfileSnapshot;
using clientcore::ProfileStore;

namespace {

// Under UI testing the process keeps to a shared directory and preferences of its own, so
// that a test run (and its data reset) never reaches the user's real profile or settings.
// Both live in "tavorin-ui-tests" beside the real shared directory and survive relaunches,
// so a test can check what the previous launch saved. A directory chosen before (tests of
// this code set one) stays. Throws when the testing directory cannot be had: the model then
// starts failed instead of falling back to the real one.
void useUITestingStorage() {
    if (SharedStorage::directoryOverride) return;
    const std::optional<fs::path> dataHome = SharedStorage::detail::dataHome();
    if (!dataHome) {
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        throw StorageError(StorageError::Case::unavailable);
    }
    const fs::path parent = *dataHome / SharedStorage::uiTestingDirectoryName;
    try {
        SharedStorage::directoryOverride =
            SharedStorage::detail::userDirectory(parent, ::geteuid(), ::getuid(), {});
    } catch (...) {
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        throw;
    }
    Preferences::setStandard(std::make_shared<QSettingsPreferences>((parent / "preferences.ini").string()));
}

// Empties the stored profile and the keychain items it names.
void resetTestData(const ProfileStore& store, Credentials& credentials) {
    Preferences& defaults = Preferences::standard();
    defaults.remove(preferencekeys::privacyVersion);
    defaults.remove(preferencekeys::killSwitch);
    defaults.remove(preferencekeys::flushDNSOnNetworkChange);
    const ProfileSnapshot stored = store.load();
    for (const clientcore::NodeProfile& node : stored.nodes) credentials.deleteSecrets(node.id);
    for (const clientcore::SubscriptionProfile& subscription : stored.subscriptions)
        credentials.deleteSecrets(subscription.id);
    store.save(ProfileSnapshot::empty());
}

// The changes but those of identifiers `profile` still lists.
SharedStorage::CredentialChanges notListed(const SharedStorage::CredentialChanges& changes,
                                           const ProfileSnapshot& profile) {
    std::set<clientcore::Uuid> listed;
    for (const clientcore::NodeProfile& node : profile.nodes) listed.insert(node.id);
    for (const clientcore::SubscriptionProfile& subscription : profile.subscriptions)
        listed.insert(subscription.id);
    SharedStorage::CredentialChanges kept;
    for (const SharedStorage::CredentialChanges::Change& change : changes.changes()) {
        if (listed.contains(change.id)) continue;
        if (change.text)
            kept.save(*change.text, change.id, change.kind);
        else
            kept.erase(change.id, change.kind);
    }
    return kept;
}

// A profile read from the store with what the credentials made of it.
struct ReadProfile {
    ProfileSnapshot snapshot;
    std::optional<Credentials::FileIdentity> identity;  // examined before the read
    // What the user must hear of the credentials' settling (a vault kept aside).
    std::optional<std::string> credentialsNotice;
};

// Reads the profile and settles the credentials with it: a change a crash cut short settled,
// the secrets of identifiers no longer listed gone. Both under the lock of the profile and
// the vault, so that a change another process has under way is never settled half-done. Only
// for the profile beside the vault: a profile read from elsewhere lists none of its nodes. An
// outage leaves the settling for the next start.
ReadProfile readProfile(const ProfileStore& store, const Credentials& credentials) {
    const bool besideVault = credentials.directory() && store.url().parent_path() == *credentials.directory();
    std::optional<Credentials::Lock> held;
    if (besideVault) {
        try {
            held.emplace(credentials.lock(Credentials::LockMode::exclusive));
        } catch (const StorageError& error) {
            qCWarning(stateLog, "the profile's lock cannot be had; the credentials are not settled: %s",
                      error.what());
        }
    }
    ReadProfile read{{}, Credentials::identify(store.url()), std::nullopt};
    read.snapshot = store.load();
    if (!held) return read;
    try {
        credentials.settle(read.snapshot);
    } catch (const StorageError& error) {
        qCWarning(stateLog, "settling the credentials with the profile failed: %s", error.what());
        if (error.errorCase() == StorageError::Case::keptAside) read.credentialsNotice = error.message();
    }
    return read;
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        out.append(text, start, found - start).append(to);
        start = found + from.size();
    }
    if (start == 0) return text;
    out.append(text, start, std::string::npos);
    return out;
}

}  // namespace

AppModel::FetchOperation AppModel::defaultFetch() {
    return [](std::string url, CancellationToken token) {
        // The task keeps its own copy of the fetcher's settings.
        return SubscriptionFetcher(SubscriptionFetcher::subscriptionLimit)
            .fetch(std::move(url), std::move(token));
    };
}

// A profile read on a worker thread, with its groups' member counts, which the node picker's
// first open would otherwise make on the main thread.
struct AppModel::LoadedProfile {
    ProfileSnapshot snapshot;
    std::vector<std::size_t> memberCounts;
    std::optional<Credentials::FileIdentity> identity;  // examined before the read
    std::optional<std::string> credentialsNotice;
};

struct AppModel::PendingLoad {
    ProfileStore store;
    // The queue's first turn: every change waits behind the load.
    ChangeQueue::Turn turn;
};

AppModel::AppModel(std::optional<fs::path> storeURL, FetchOperation fetchSubscription, Loading loading,
                   std::shared_ptr<Credentials> credentials, QObject* parent)
    : QObject(parent),
      credentials_(std::move(credentials)),
      fetchSubscription_(std::move(fetchSubscription)) {
    // Emitted once the model's own fields are gone: the changes still waiting end then.
    connect(this, &QObject::destroyed, [changes = changes_] { changes->close(); });
    const LaunchArguments arguments = LaunchArguments::current();
    try {
        if (arguments.uiTesting()) useUITestingStorage();
        // After the testing storage is chosen: its vault is the one opened.
        if (!credentials_) credentials_ = Credentials::openShared();
        const ProfileStore store =
            storeURL ? ProfileStore(*storeURL) : ProfileStore::inDirectory(SharedStorage::directory());
        if (arguments.resetsTestData()) resetTestData(store, *credentials_);
        if (loading == Loading::background) {
            auto read = [store, credentials = credentials_] {
                ReadProfile read = readProfile(store, *credentials);
                std::vector<std::size_t> counts = read.snapshot.memberCounts();
                // The read's scratch memory (the file's text, the parse) handed back to the
                // system: a large profile would keep it resident for good.
                malloc_trim(0);
                return LoadedProfile{std::move(read.snapshot), std::move(counts), std::move(read.identity),
                                     std::move(read.credentialsNotice)};
            };
            pendingLoad_ = std::make_unique<PendingLoad>(PendingLoad{store, changes_->first()});
            // The job logs a failed read with its cause.
            startOnWorker({stateLog, "reading the profile"}, std::move(read))
                .then(
                    this, [this](LoadedProfile read) { finishLoading(std::move(read)); },
                    [this](const std::exception_ptr&) { finishLoading(std::nullopt); });
        } else {
            ReadProfile read = readProfile(store, *credentials_);
            profileIdentity_ = read.identity;
            snapshot_ = std::make_shared<const ProfileSnapshot>(std::move(read.snapshot));
            store_ = store;
            setError(std::move(read.credentialsNotice));
        }
    } catch (const StorageError& refused) {
        // Nothing was read, so nothing needs restoring: say why instead.
        qCWarning(stateLog, "opening the profile failed: %s", refused.what());
        failLoading(refused.errorCase() == StorageError::Case::root ? std::optional(refused.message())
                                                                    : std::nullopt);
    } catch (...) {
        // Whatever it was, the file stays as it is and nothing may save.
        qCWarning(stateLog, "reading the profile failed: %s", currentErrorLogText().c_str());
        failLoading();
    }
    noteSelection();
    refreshLogs();
}

std::unique_ptr<AppModel> AppModel::readingInBackground(std::shared_ptr<Credentials> credentials) {
    return std::make_unique<AppModel>(std::nullopt, defaultFetch(), Loading::background,
                                      std::move(credentials));
}

AppModel::~AppModel() = default;

void AppModel::failLoading(std::optional<std::string> message) {
    store_.reset();
    // Without a directory of its own, no credentials either: each read and write fails.
    if (!credentials_) credentials_ = std::make_shared<Credentials>(Credentials::Setup{});
    snapshot_ = std::make_shared<const ProfileSnapshot>(ProfileSnapshot::empty());
    setError(message ? std::move(message)
                     : localized("读取配置失败，原有文件已保留。请恢复配置文件后重新打开应用。"));
}

void AppModel::finishLoading(std::optional<LoadedProfile> read) {
    // Ends the load's turn on leaving: the first change waiting starts on a later turn.
    const std::unique_ptr<PendingLoad> pending = std::move(pendingLoad_);
    if (read) {
        store_ = pending->store;
        profileIdentity_ = read->identity;
        setSnapshot(std::make_shared<const ProfileSnapshot>(std::move(read->snapshot)),
                    std::move(read->memberCounts));
        if (read->credentialsNotice) setError(std::move(read->credentialsNotice));
    } else {
        failLoading();
        noteSelection();
    }
    Q_EMIT loaded();
}

void AppModel::setError(std::optional<std::string> message) {
    if (error_ == message) return;
    error_ = std::move(message);
    Q_EMIT errorChanged();
}

void AppModel::noteSelection() {
    // The few groups first: finding a node may read the whole node list.
    hasSelection_ = snapshot().selectedGroup().has_value() || snapshot().selectedNode().has_value();
}

std::size_t AppModel::memberCount(const clientcore::Uuid& groupID) const {
    const auto& groups = snapshot_->groups;
    const auto group =
        std::find_if(groups.begin(), groups.end(),
                     [&](const clientcore::ProxyGroup& candidate) { return candidate.id == groupID; });
    if (group == groups.end()) return 0;
    // Home asks for the all-nodes group alone, which one pass over the nodes counts.
    if (!memberCounts_ && group->allNodes.value_or(false)) return snapshot_->memberCount(*group);
    if (!memberCounts_) memberCounts_ = snapshot_->memberCounts();
    return (*memberCounts_)[static_cast<std::size_t>(group - groups.begin())];
}

void AppModel::refreshLogs() {
    std::string text = SharedStorage::logs();
    text = replacingAll(std::move(text), "切网后重建公司会话", localized("切网后重建 SSL-VPN 会话"));
    text = replacingAll(std::move(text), "后台切网检测：公司 DNS 与内网访问通过",
                        localized("后台切网检测：DNS 与目标网络访问通过"));
    if (text == logs_) return;
    logs_ = std::move(text);
    Q_EMIT logsChanged();
}

void AppModel::cancelSubscriptionUpdate() {
    ++generation_;
    if (subscriptionTask_) {
        const CancellationToken token = subscriptionTask_->token;
        subscriptionTask_.reset();
        token.cancel();
    }
    setUpdatingSubscriptionID(std::nullopt);
    setUpdatingQuietly(false);
}

void AppModel::ChangeBasis::requireWritable() const {
    if (!store) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive) throw AppError(AppError::Case::activeVPN);
}

AppModel::ChangeBasis AppModel::basis() const {
    return {snapshot_,        store_,     credentials_,
            profileIdentity_, vpnActive_, updatingSubscriptionID_.has_value()};
}

QCoro::Task<void> AppModel::change(SaveRule rule, Plan plan) {
    const QPointer<AppModel> self(this);
    const std::shared_ptr<ChangeQueue> changes = changes_;
    const ChangeQueue::Turn turn = co_await changes->next();
    if (!self) throw CancellationError();
    co_await self->commit(turn, rule, std::move(plan));
}

// In the order the profile and the credentials must agree in: the save's checks, the
// credentials, then the saved profile in place of the old (the credentials undone when the
// save fails). The credentials are sealed while the profile is encoded and written, and the
// groups' member counts are made beside the save: both need the profile alone, and at 100,000
// nodes they take some 50 and 40 ms. What goes only once the profile is on disk stays in
// `edit` for finish().
AppModel::Published AppModel::write(const ChangeBasis& basis, Edit& edit) {
    const std::optional<ProfileStore>& store = basis.store;
    if (!edit.profile || !store) return {};
    auto saved = std::make_shared<const ProfileSnapshot>(std::move(*edit.profile));
    std::optional<WorkerJob<std::vector<std::size_t>>> counting;
    if (!saved->groups.empty()) {
        auto count = [saved] { return saved->memberCounts(); };
        counting = startOnWorker({stateLog, "counting the groups' members"}, std::move(count));
    }

    std::optional<WorkerJob<SharedStorage::CredentialChanges>> writing;
    bool landed = false;
    std::optional<SharedStorage::CredentialChanges> undo;  // once the credentials are written
    // Throws the credentials' failure, which refuses the save.
    const auto land = [&] {
        if (!writing || landed) return;
        landed = true;
        undo = writing->take();
    };
    ProfileStore::Steps steps;
    steps.checked = [&] {
        if (edit.credentials.empty()) return;
        auto apply = [credentials = basis.credentials, changes = std::move(edit.credentials)] {
            return credentials->apply(changes);
        };
        writing = startOnWorker({stateLog, "writing the credentials"}, std::move(apply));
    };
    steps.written = land;
    try {
        store->save(*saved, steps);
    } catch (...) {
        // A write still running is waited for, so that what it stored is undone; a failed one
        // stored nothing (its job logged why), and the save's own failure is what goes on.
        try {
            land();
        } catch (...) {
        }
        // A failed undo is what the user must hear about: it throws instead.
        if (undo)
            basis.credentials->apply(
                edit.unreadSecret ? undo->without(*edit.unreadSecret, SharedStorage::SecretKind::secret)
                                  : *undo);
        throw;
    }
    if (!counting) return {std::move(saved), std::nullopt};
    std::vector<std::size_t> counts = counting->take();
    return {std::move(saved), std::move(counts)};
}

void AppModel::finish(const Aftermath& after) {
    try {
        const Credentials::Lock held = after.credentials->lock(Credentials::LockMode::exclusive);
        // Another process saved since: what its profile lists keeps its secrets.
        if (!after.released.empty() && after.store &&
            Credentials::identify(after.store->url()) != after.savedIdentity)
            after.credentials->apply(notListed(after.released, after.store->load()));
        else
            after.credentials->apply(after.released);  // none: ends the journal of the save's write
    } catch (const StorageError& error) {
        qCWarning(stateLog, "removing the credentials a change released failed: %s", error.what());
    } catch (const std::exception& error) {
        qCWarning(stateLog, "the profile could not be read again; the released credentials stay: %s",
                  error.what());
    }
    if (!after.event.empty()) SharedStorage::record(after.event);
    // The save's scratch memory (a long profile's encoding) handed back to the system, or
    // each save of a large profile leaves its share resident.
    malloc_trim(0);
}

QCoro::Task<void> AppModel::commit(const ChangeQueue::Turn&, SaveRule rule, Plan plan,
                                   std::function<void()> published) {
    const QPointer<AppModel> self(this);
    // Under the one lock of the profile and the vault, from reading the profile to its last
    // write: another process changing the same profile waits, and a change it made meanwhile
    // is read again first, so that neither builds on what the other replaced.
    auto work = [basis = basis(), rule, plan = std::move(plan)]() mutable {
        Saved saved;
        std::optional<Credentials::Lock> held;
        if (basis.store) {
            held.emplace(basis.credentials->lock(Credentials::LockMode::exclusive));
            saved.identity = Credentials::identify(basis.store->url());
            if (!saved.identity || saved.identity != basis.profileIdentity) {
                saved.reread = std::make_shared<const ProfileSnapshot>(basis.store->load());
                basis.profile = saved.reread;
            }
        }
        try {
            Edit edit = plan(basis);
            const auto save = [&] {
                if (edit.profile && rule != SaveRule::groupSelection) basis.requireWritable();
                saved.published = write(basis, edit);
                if (!saved.published.snapshot) return;
                saved.identity = Credentials::identify(basis.store->url());
                saved.after = {basis.credentials, basis.store, saved.identity, std::move(edit.released),
                               std::move(edit.event)};
            };
            if (rule != SaveRule::refreshCommit) {
                save();
            } else {
                try {
                    save();
                } catch (...) {
                    // A refresh tells the user one thing, whatever stopped its commit.
                    qCWarning(stateLog, "saving a subscription's nodes failed: %s",
                              currentErrorLogText().c_str());
                    throw StorageError(StorageError::Case::unavailable);
                }
            }
        } catch (...) {
            if (!saved.reread) throw;
            // The profile read again is shown all the same; the refusal follows it.
            qCWarning(stateLog, "a change of a profile read again failed: %s", currentErrorLogText().c_str());
            saved.refused = std::current_exception();
        }
        return saved;
    };
    Saved saved = co_await startOnWorker({stateLog, "saving the profile"}, std::move(work));
    if (self && saved.identity) self->profileIdentity_ = saved.identity;
    if (!saved.published.snapshot) {
        if (!self) throw CancellationError();
        if (saved.reread) self->setSnapshot(std::move(saved.reread));
        if (saved.refused) std::rethrow_exception(saved.refused);
        co_return;
    }
    // The saved profile is shown first: what is left is the credentials' removal, a second
    // write of the vault, which the turn still waits for.
    if (self) {
        self->setSnapshot(std::move(saved.published.snapshot), std::move(saved.published.memberCounts));
        if (rule != SaveRule::groupSelection) ++self->revision_;
        if (rule == SaveRule::persist) self->cancelSubscriptionUpdate();
        if (published) published();
    }
    auto finishing = [after = std::move(saved.after)] { finish(after); };
    co_await startOnWorker({stateLog, "finishing a save"}, std::move(finishing));
    // Saved, but the window and its model are gone.
    if (!self) throw CancellationError();
}

void AppModel::setSnapshot(std::shared_ptr<const ProfileSnapshot> snapshot,
                           std::optional<std::vector<std::size_t>> memberCounts) {
    std::shared_ptr<const ProfileSnapshot> replaced = std::exchange(snapshot_, std::move(snapshot));
    memberCounts_ = std::move(memberCounts);
    if (!memberCounts_ && !snapshot_->groups.empty()) countMembers(this, snapshot_);
    noteSelection();
    Q_EMIT snapshotChanged();
    // Its nodes go with it unless the new profile shares them.
    releaseOnWorker({stateLog, "freeing a replaced profile"}, std::move(replaced));
}

QCoro::Task<void> AppModel::countMembers(QPointer<AppModel> self,
                                         std::shared_ptr<const ProfileSnapshot> snapshot) {
    // Named: a capturing lambda (CONTRIBUTING.md, rule 3).
    auto count = [snapshot] { return snapshot->memberCounts(); };
    std::vector<std::size_t> counts =
        co_await startOnWorker({stateLog, "counting the groups' members"}, std::move(count));
    // Asked for meanwhile, counted on the main thread; or the profile has changed again.
    if (!self || self->snapshot_ != snapshot || self->memberCounts_) co_return;
    self->memberCounts_ = std::move(counts);
}

void AppModel::setUpdatingSubscriptionID(std::optional<clientcore::Uuid> id) {
    if (updatingSubscriptionID_ == id) return;
    updatingSubscriptionID_ = id;
    Q_EMIT updatingSubscriptionIDChanged();
}

void AppModel::setUpdatingQuietly(bool quietly) {
    if (updatingQuietly_ == quietly) return;
    updatingQuietly_ = quietly;
    Q_EMIT updatingQuietlyChanged();
}

void AppModel::setUpdatingRuleSets(bool updating) {
    if (updatingRuleSets_ == updating) return;
    updatingRuleSets_ = updating;
    Q_EMIT updatingRuleSetsChanged();
}

}  // namespace tavorin
