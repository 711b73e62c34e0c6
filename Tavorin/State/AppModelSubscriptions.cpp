// Adding, refreshing and deleting subscriptions. A refresh downloads while the rest of the
// model goes on; what it brings back is kept only when nothing changed meanwhile (same update
// generation, same profile revision, tunnel still down), and its commit writes the new nodes'
// secrets, saves, and only then removes the old nodes' secrets.
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/Models.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

using clientcore::ImportedNode;
using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::SubscriptionError;
using clientcore::SubscriptionProfile;
using clientcore::Uuid;

namespace {

constexpr std::size_t maxNameLength = 80;
const SubscriptionProfile* findSubscription(const ProfileSnapshot& snapshot, const Uuid& id) {
    const auto found = std::find_if(snapshot.subscriptions.begin(), snapshot.subscriptions.end(),
                                    [&](const SubscriptionProfile& s) { return s.id == id; });
    return found == snapshot.subscriptions.end() ? nullptr : &*found;
}

std::vector<Uuid> nodeIDsOf(const ProfileSnapshot& snapshot, const Uuid& subscriptionID) {
    const SubscriptionProfile* subscription = findSubscription(snapshot, subscriptionID);
    return subscription ? subscription->nodeIDs : std::vector<Uuid>{};
}

}  // namespace

QCoro::Task<void> AppModel::addSubscription(std::string name, std::string urlText) {
    finishLoading();
    std::string trimmedName = clientcore::unicode::trimmed(name);
    const std::size_t length = clientcore::unicode::graphemeCount(trimmedName);
    if (length == 0 || length > maxNameLength)
        throw SubscriptionError(SubscriptionError::Case::invalidContent);
    std::string url = SubscriptionFetcher::validatedURL(urlText);
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    subscription.name = std::move(trimmedName);
    co_await refresh(std::move(subscription), std::move(url), true);
}

QCoro::Task<void> AppModel::updateSubscription(Uuid id) {
    finishLoading();
    const SubscriptionProfile* found = findSubscription(snapshot(), id);
    if (!found) throw SubscriptionError(SubscriptionError::Case::staleUpdate);
    SubscriptionProfile subscription = *found;
    std::string url = SubscriptionFetcher::validatedURL(SharedStorage::secret(id));
    co_await refresh(std::move(subscription), std::move(url), false);
}

QCoro::Task<void> AppModel::refresh(SubscriptionProfile subscription, std::string url, bool isNew) {
    if (!store_) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive_) throw AppError(AppError::Case::activeVPN);
    if (updatingSubscriptionID_) throw SubscriptionError(SubscriptionError::Case::staleUpdate);

    const std::int64_t token = ++generation_;
    const std::int64_t startRevision = revision_;
    setUpdatingSubscriptionID(subscription.id);
    const CancellationToken download;
    subscriptionTask_ = SubscriptionTask{download};
    // The model may be gone when the download ends; then nothing of it is touched.
    const QPointer<AppModel> self(this);

    std::exception_ptr failure;
    try {
        const QByteArray bytes = co_await fetchSubscription_(url, download);
        if (!self) throw CancellationError();
        // Bytes that arrived after a cancel are dropped all the same.
        download.throwIfCancelled();
        if (generation_ != token || revision_ != startRevision || vpnActive_)
            throw SubscriptionError(SubscriptionError::Case::staleUpdate);

        const std::vector<ImportedNode> nodes =
            clientcore::SubscriptionParser::parse(std::string_view(bytes.constData(), bytes.size()));
        std::vector<NodeProfile> profiles;
        profiles.reserve(nodes.size());
        for (const ImportedNode& node : nodes) profiles.push_back(node.profile);
        ProfileSnapshot merged = clientcore::SubscriptionMerge::replacing(snapshot(), subscription, profiles,
                                                                          clientcore::Timestamp::now());
        const std::vector<Uuid> previousNodeIDs = nodeIDsOf(snapshot(), subscription.id);

        // Every identifier here is new, so a listed item that a failed call never wrote is
        // simply not found when removed; listing it before the call also covers a keychain
        // that stored the item and still reported a failure.
        std::vector<Uuid> written;
        try {
            for (const ImportedNode& node : nodes) {
                written.push_back(node.profile.id);
                SharedStorage::saveSecret(node.secret, node.profile.id, SharedStorage::SecretKind::secret);
                if (node.pluginSecret)
                    SharedStorage::saveSecret(*node.pluginSecret, node.profile.id,
                                              SharedStorage::SecretKind::pluginSecret);
            }
            if (isNew) {
                written.push_back(subscription.id);
                SharedStorage::saveSecret(url, subscription.id, SharedStorage::SecretKind::secret);
            }
            persist(std::move(merged), RunningRefresh::keep);
        } catch (...) {
            for (const Uuid& id : written) SharedStorage::deleteSecrets(id);
            throw StorageError(StorageError::Case::unavailable);
        }

        for (const Uuid& id : previousNodeIDs) SharedStorage::deleteSecrets(id);
        SharedStorage::record(localized("已更新订阅"));  // Event log
    } catch (...) {
        failure = std::current_exception();
    }

    // A cancel, or a refresh started since, owns the update state now.
    if (self && generation_ == token) {
        subscriptionTask_.reset();
        setUpdatingSubscriptionID(std::nullopt);
    }
    if (failure) std::rethrow_exception(failure);
}

void AppModel::deleteSubscription(const Uuid& id) {
    finishLoading();
    if (!store_) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive_) throw AppError(AppError::Case::activeVPN);
    const std::vector<Uuid> nodeIDs = nodeIDsOf(snapshot(), id);
    persist(clientcore::SubscriptionMerge::removing(id, snapshot()), RunningRefresh::cancel);
    SharedStorage::deleteSecrets(id);
    for (const Uuid& nodeID : nodeIDs) SharedStorage::deleteSecrets(nodeID);
}

}  // namespace tavorin
