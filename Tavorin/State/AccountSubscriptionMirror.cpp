/*
 * Brings the profile's subscriptions in line with the one the account has. The free function
 * fetches that subscription and hands it to the AppModel method, which deletes the mirror when
 * there is none and otherwise goes one of three ways: refresh the mirror that has the address,
 * take over another subscription that has it, or add a new one. The key moves to a new mirror
 * before the old one is deleted, and at the end a node is selected if none is. The model may be
 * gone after an await, so self is checked before its members are used again.
 */
#include "State/AccountSubscriptionMirror.h"

#include <QPointer>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Platform/WorkerJob.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace {

using clientcore::Uuid;

constexpr std::size_t mirrorNameLength = 80;

bool hasSubscription(const clientcore::ProfileSnapshot& snapshot, const Uuid& id) {
    return std::any_of(
        snapshot.subscriptions.begin(), snapshot.subscriptions.end(),
        [&](const clientcore::SubscriptionProfile& subscription) { return subscription.id == id; });
}

std::optional<Uuid> storedMirrorID(const Preferences& defaults) {
    const std::optional<std::string> text = defaults.text(preferencekeys::accountSubscriptionID);
    if (!text) return std::nullopt;
    return Uuid::parse(*text);
}

// The key's identifier, when the profile still has that subscription.
std::optional<Uuid> currentMirror(const clientcore::ProfileSnapshot& snapshot, const Preferences& defaults) {
    // A key can outlast its subscription. It then counts as no mirror, and the sync looks for the
    // address elsewhere or adds the subscription anew.
    const std::optional<Uuid> id = storedMirrorID(defaults);
    if (id && hasSubscription(snapshot, *id)) return id;
    return std::nullopt;
}

// An address that cannot be read counts as different.
bool carries(const Credentials& credentials, const Uuid& id, const std::string& url) {
    try {
        return credentials.secret(id) == url;
    } catch (const StorageError&) {
        return false;
    }
}

}  // namespace

std::string characterPrefix(std::string_view text, std::size_t count) {
    // Scalar boundaries, then the last one whose prefix holds at most `count` characters:
    // the count of a prefix only grows with its length, so a binary search finds it.
    std::vector<std::size_t> boundaries;
    for (std::size_t offset = 0; offset < text.size();) {
        clientcore::unicode::decodeScalar(text, offset);
        boundaries.push_back(offset);
    }
    const auto fits = std::partition_point(boundaries.begin(), boundaries.end(), [&](std::size_t end) {
        return clientcore::unicode::graphemeCount(text.substr(0, end)) <= count;
    });
    // Example with count 1: the letter e, a two-byte combining accent and x give boundaries 1, 3
    // and 4 with counts 1, 1 and 2. The search stops at 4, so the cut falls at 3 and the accent
    // stays with its letter. Empty text or a count of 0 gives an empty string.
    return std::string(text.substr(0, fits == boundaries.begin() ? 0 : *(fits - 1)));
}

QCoro::Task<void> AppModel::syncAccountSubscription(std::optional<AccountSubscription> subscription,
                                                    Preferences& defaults) {
    const QPointer<AppModel> self(this);
    // Copied so that the queue lasts through the wait below even when the model does not.
    const std::shared_ptr<ChangeQueue> changes = changes_;
    std::optional<Uuid> mirror;
    std::vector<Uuid> candidates;
    {
        // The profile as it stands once every earlier change has landed.
        const ChangeQueue::Turn turn = co_await changes->next();
        if (!self) co_return;
        mirror = currentMirror(snapshot(), defaults);
        if (subscription) {
            // Both refusals come before anything is changed, and only when there is a subscription
            // to mirror; a removal goes straight on to deleteSubscription.
            if (!store_) throw StorageError(StorageError::Case::unavailable);
            if (vpnActive_) throw AppError(AppError::Case::activeVPN);
            for (const clientcore::SubscriptionProfile& candidate : snapshot().subscriptions)
                candidates.push_back(candidate.id);
        }
    }

    if (!subscription) {
        if (mirror) co_await deleteSubscription(*mirror);  // a failure keeps the key
        defaults.remove(preferencekeys::accountSubscriptionID);
        co_return;
    }

    // The stored addresses are read on a worker: the mirror's, else the first that carries it.
    auto findCarrier = [credentials = self->credentials_, mirror, candidates = std::move(candidates),
                        url = subscription->url] {
        // The lambda works on what it captured and reads no member of the model, which belongs to
        // another thread. Testing the mirror first keeps it in place when several subscriptions
        // have the same address.
        if (mirror && carries(*credentials, *mirror, url)) return mirror;
        for (const Uuid& candidate : candidates) {
            if (carries(*credentials, candidate, url)) return std::optional(candidate);
        }
        return std::optional<Uuid>();
    };
    const std::optional<Uuid> carrier =
        co_await startOnWorker({stateLog, "reading the subscriptions' addresses"}, std::move(findCarrier));
    if (!self) co_return;

    if (carrier && carrier == mirror) {
        co_await updateSubscription(*mirror);
    } else if (carrier) {
        // Recorded before the refresh, so a failed download still leaves the key on it.
        defaults.setText(preferencekeys::accountSubscriptionID, carrier->text());
        co_await updateSubscription(*carrier);
        if (!self) co_return;
        // With mirror A and the address found in B, the key now names B and A is deleted. A is
        // looked up again because the profile may have changed during the awaits.
        if (mirror && hasSubscription(snapshot(), *mirror)) co_await deleteSubscription(*mirror);
    } else {
        // The new subscription is recognised as the first one whose identifier was not there
        // before the call.
        std::set<Uuid> noted;
        for (const clientcore::SubscriptionProfile& existing : snapshot().subscriptions)
            noted.insert(existing.id);
        std::string name = characterPrefix(subscription->name, mirrorNameLength);
        co_await addSubscription(std::move(name), subscription->url);
        if (!self) co_return;
        const auto added = std::find_if(
            snapshot().subscriptions.begin(), snapshot().subscriptions.end(),
            [&](const clientcore::SubscriptionProfile& candidate) { return !noted.contains(candidate.id); });
        if (added == snapshot().subscriptions.end()) {
            throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::staleUpdate);
        }
        // `added` points into the snapshot, so its identifier is read before the next await,
        // during which the profile may change.
        defaults.setText(preferencekeys::accountSubscriptionID, added->id.text());
        // The old mirror goes only now that the new one is recorded.
        if (mirror && hasSubscription(snapshot(), *mirror)) co_await deleteSubscription(*mirror);
    }
    if (!self || hasSelection()) co_return;

    // Read again from the preferences because all three ways above leave the key on the current
    // mirror.
    const std::optional<Uuid> mirrorID = storedMirrorID(defaults);
    if (!mirrorID) co_return;
    for (const clientcore::SubscriptionProfile& candidate : snapshot().subscriptions) {
        if (candidate.id != *mirrorID || candidate.nodeIDs.empty()) continue;
        for (const clientcore::NodeProfile& node : snapshot().nodes) {
            if (node.id == candidate.nodeIDs.front()) {
                co_await select(node);
                co_return;
            }
        }
        // The mirror was found, but its first node is not in the profile; no other node is tried.
        co_return;
    }
}

QCoro::Task<void> syncAccountSubscription(AccountStore& store, AppModel& model, Preferences& defaults) {
    const QPointer<AppModel> target(&model);
    // A signed-out store gives none instead of throwing, so a sync after a sign-out deletes the
    // mirror. `defaults` is used after the awaits and has to outlast the whole sync.
    std::optional<AccountSubscription> subscription = co_await store.fetchSubscription();
    if (!target) co_return;
    co_await target->syncAccountSubscription(std::move(subscription), defaults);
}

}  // namespace tavorin
