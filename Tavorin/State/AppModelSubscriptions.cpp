// Adding, refreshing and deleting subscriptions. A refresh starts and commits on turns of the
// change queue and downloads between them while the rest of the model goes on; what it brings
// back is kept only when nothing changed meanwhile (same update generation, same profile
// revision, tunnel still down), and its commit writes the new nodes' secrets, saves, and only
// then removes the old nodes' secrets.
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/WorkerJob.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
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

// Each node's secret and, when it has one, its plugin secret, in order.
void saveNodeSecrets(const std::vector<ImportedNode>& nodes, SharedStorage::CredentialChanges& credentials) {
    for (const ImportedNode& node : nodes) {
        credentials.save(node.secret, node.profile.id, SharedStorage::SecretKind::secret);
        if (node.pluginSecret)
            credentials.save(*node.pluginSecret, node.profile.id, SharedStorage::SecretKind::pluginSecret);
    }
}

}  // namespace

QCoro::Task<void> AppModel::addSubscription(std::string name, std::string urlText) {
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
    const QPointer<AppModel> self(this);
    const std::shared_ptr<ChangeQueue> changes = changes_;
    SubscriptionProfile subscription;
    {
        // The subscription as the profile has it once every earlier change has landed.
        const ChangeQueue::Turn turn = co_await changes->next();
        if (!self) throw CancellationError();
        const SubscriptionProfile* found = findSubscription(self->snapshot(), id);
        if (!found) throw SubscriptionError(SubscriptionError::Case::staleUpdate);
        subscription = *found;
    }
    auto readAddress = [credentials = self->credentials_, id] {
        return SubscriptionFetcher::validatedURL(credentials->secret(id));
    };
    std::string url =
        co_await startOnWorker({stateLog, "reading a subscription's address"}, std::move(readAddress));
    if (!self) throw CancellationError();
    co_await self->refresh(std::move(subscription), std::move(url), false);
}

QCoro::Task<void> AppModel::refresh(SubscriptionProfile subscription, std::string url, bool isNew) {
    // The model may be gone when the download ends; then nothing of it is touched.
    const QPointer<AppModel> self(this);
    const std::shared_ptr<ChangeQueue> changes = changes_;
    const CancellationToken download;
    std::int64_t token = 0;
    std::int64_t startRevision = 0;
    {
        const ChangeQueue::Turn turn = co_await changes->next();
        if (!self) throw CancellationError();
        if (!self->store_) throw StorageError(StorageError::Case::unavailable);
        if (self->vpnActive_) throw AppError(AppError::Case::activeVPN);
        if (self->updatingSubscriptionID_) throw SubscriptionError(SubscriptionError::Case::staleUpdate);
        token = ++self->generation_;
        startRevision = self->revision_;
        self->setUpdatingSubscriptionID(subscription.id);
        self->subscriptionTask_ = SubscriptionTask{download};
    }

    std::exception_ptr failure;
    try {
        const QByteArray bytes = co_await self->fetchSubscription_(url, download);
        if (!self) throw CancellationError();
        const ChangeQueue::Turn turn = co_await changes->next();
        if (!self) throw CancellationError();
        // Bytes that arrived after a cancel are dropped all the same.
        download.throwIfCancelled();
        if (self->generation_ != token || self->revision_ != startRevision || self->vpnActive_)
            throw SubscriptionError(SubscriptionError::Case::staleUpdate);

        // Every identifier the parser makes is new, so the new secrets never overwrite those of
        // the nodes they replace; the old ones go once the new profile is saved.
        auto plan = [bytes, subscription = std::move(subscription), url = std::move(url),
                     isNew](const ChangeBasis& basis) {
            const std::vector<ImportedNode> nodes =
                clientcore::SubscriptionParser::parse(std::string_view(bytes.constData(), bytes.size()));
            std::vector<NodeProfile> profiles;
            profiles.reserve(nodes.size());
            for (const ImportedNode& node : nodes) profiles.push_back(node.profile);
            const ProfileSnapshot& current = basis.current();
            Edit edit;
            edit.profile = clientcore::SubscriptionMerge::replacing(current, subscription, profiles,
                                                                    clientcore::Timestamp::now(),
                                                                    basis.store ? &*basis.store : nullptr);
            saveNodeSecrets(nodes, edit.credentials);
            if (isNew) edit.credentials.save(url, subscription.id, SharedStorage::SecretKind::secret);
            for (const Uuid& id : nodeIDsOf(current, subscription.id)) edit.released.erase(id);
            edit.event = localized("已更新订阅");  // Event log
            return edit;
        };
        // Over once its nodes are shown: the old nodes' credentials go after.
        co_await self->commit(turn, SaveRule::refreshCommit, std::move(plan),
                              [&] { self->endRefresh(token); });
    } catch (...) {
        failure = std::current_exception();
    }

    if (self) self->endRefresh(token);
    if (failure) std::rethrow_exception(failure);
}

void AppModel::endRefresh(std::int64_t generation) {
    // A cancel, or a refresh started since, owns the update state now.
    if (generation_ != generation) return;
    subscriptionTask_.reset();
    setUpdatingSubscriptionID(std::nullopt);
}

QCoro::Task<void> AppModel::deleteSubscription(Uuid id) {
    auto plan = [id](const ChangeBasis& basis) {
        basis.requireWritable();
        const ProfileSnapshot& current = basis.current();
        Edit edit;
        edit.profile = clientcore::SubscriptionMerge::removing(id, current, &*basis.store);
        // Its address first, then its nodes' secrets.
        edit.released.erase(id);
        for (const Uuid& nodeID : nodeIDsOf(current, id)) edit.released.erase(nodeID);
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
}

}  // namespace tavorin
