#include "State/AppModel.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "Platform/AppMessages.h"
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
void resetTestData(const ProfileStore& store) {
    Preferences& defaults = Preferences::standard();
    defaults.remove(preferencekeys::privacyVersion);
    defaults.remove(preferencekeys::killSwitch);
    defaults.remove(preferencekeys::flushDNSOnNetworkChange);
    const ProfileSnapshot stored = store.load();
    for (const clientcore::NodeProfile& node : stored.nodes) SharedStorage::deleteSecrets(node.id);
    for (const clientcore::SubscriptionProfile& subscription : stored.subscriptions)
        SharedStorage::deleteSecrets(subscription.id);
    store.save(ProfileSnapshot::empty());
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
};

struct AppModel::PendingLoad {
    ProfileStore store;
    WorkerJob<LoadedProfile> job;
};

AppModel::AppModel(std::optional<fs::path> storeURL, FetchOperation fetchSubscription, Loading loading,
                   QObject* parent)
    : QObject(parent), fetchSubscription_(std::move(fetchSubscription)) {
    const LaunchArguments arguments = LaunchArguments::current();
    try {
        if (arguments.uiTesting()) useUITestingStorage();
        const ProfileStore store =
            storeURL ? ProfileStore(*storeURL) : ProfileStore::inDirectory(SharedStorage::directory());
        if (arguments.resetsTestData()) resetTestData(store);
        if (loading == Loading::background) {
            auto read = [store] {
                ProfileSnapshot snapshot = store.load();
                std::vector<std::size_t> counts = snapshot.memberCounts();
                // The read's scratch memory was freed in this thread's own heap, where the main
                // thread never reuses it: handed back, or a large profile keeps it for good.
                malloc_trim(0);
                return LoadedProfile{std::move(snapshot), std::move(counts)};
            };
            pendingLoad_ = std::make_unique<PendingLoad>(
                PendingLoad{store, startOnWorker({stateLog, "reading the profile"}, std::move(read))});
            pendingLoad_->job.then(
                this, [this](LoadedProfile read) { finishLoading(std::move(read)); },
                [this](const std::exception_ptr&) { finishLoading(std::nullopt); });
        } else {
            snapshot_ = std::make_shared<const ProfileSnapshot>(store.load());
            store_ = store;
        }
    } catch (const StorageError& refused) {
        // Nothing was read, so nothing needs restoring: say why instead.
        failLoading(refused.errorCase() == StorageError::Case::root ? std::optional(refused.message())
                                                                    : std::nullopt);
    } catch (...) {
        // The cause is dropped: whatever it was, the file stays as it is and nothing may save.
        failLoading();
    }
    noteSelection();
    refreshLogs();
}

AppModel::~AppModel() = default;

void AppModel::failLoading(std::optional<std::string> message) {
    store_.reset();
    snapshot_ = std::make_shared<const ProfileSnapshot>(ProfileSnapshot::empty());
    setError(message ? std::move(message)
                     : localized("读取配置失败，原有文件已保留。请恢复配置文件后重新打开应用。"));
}

void AppModel::finishLoading() {
    if (!pendingLoad_) return;
    std::optional<LoadedProfile> read;
    try {
        read = pendingLoad_->job.take();
    } catch (...) {
        // The job has logged why; an unread profile is answered by failing the model.
        read.reset();
    }
    finishLoading(std::move(read));
}

void AppModel::finishLoading(std::optional<LoadedProfile> read) {
    if (!pendingLoad_) return;  // published already, by the other road
    const std::unique_ptr<PendingLoad> pending = std::move(pendingLoad_);
    if (read) {
        store_ = pending->store;
        setSnapshot(std::move(read->snapshot), std::move(read->memberCounts));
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
    hasSelection_ = snapshot().selectedNode().has_value() || snapshot().selectedGroup().has_value();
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

void AppModel::persist(ProfileSnapshot snapshot, RunningRefresh refresh) {
    if (!store_) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive_) throw AppError(AppError::Case::activeVPN);
    store_->save(snapshot);
    setSnapshot(std::move(snapshot));
    ++revision_;
    if (refresh == RunningRefresh::cancel) cancelSubscriptionUpdate();
}

void AppModel::setSnapshot(ProfileSnapshot snapshot, std::optional<std::vector<std::size_t>> memberCounts) {
    snapshot_ = std::make_shared<const ProfileSnapshot>(std::move(snapshot));
    memberCounts_ = std::move(memberCounts);
    if (!memberCounts_ && !snapshot_->groups.empty()) countMembers(this, snapshot_);
    noteSelection();
    Q_EMIT snapshotChanged();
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
