// Node import, hand-edited nodes, deletion and selection: the places where node secrets are
// written outside a subscription refresh, each ordered so that the profile file and the
// keychain items agree after success and after failure.
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/CredentialReuse.h"
#include "clientcore/NodeImporter.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

using clientcore::ClientCoreError;
using clientcore::ImportedNode;
using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::Uuid;

namespace {

constexpr std::int64_t trialMixedPort = 2080;

ClientCoreError invalidProfile() { return ClientCoreError(ClientCoreError::Case::invalidProfile); }

bool containsLineBreak(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        if (clientcore::unicode::isLineBreak(clientcore::unicode::decodeScalar(text, offset))) return true;
    }
    return false;
}

// The address when the text is one, with its scheme written exactly "https".
std::optional<std::string> subscriptionAddress(const std::string& text) {
    try {
        std::string address = SubscriptionFetcher::validatedURL(text);
        if (!address.starts_with("https:")) return std::nullopt;
        return address;
    } catch (const clientcore::SubscriptionError&) {
        return std::nullopt;  // no address: the text is read as links
    }
}

// Stores each node's secret and plugin secret in order; on the first failure removes every
// item written so far (the failing node's too) and passes the keychain error on.
void storeSecrets(const std::vector<ImportedNode>& nodes) {
    std::size_t stored = 0;
    try {
        for (; stored < nodes.size(); ++stored) {
            const ImportedNode& node = nodes[stored];
            SharedStorage::saveSecret(node.secret, node.profile.id, SharedStorage::SecretKind::secret);
            if (node.pluginSecret)
                SharedStorage::saveSecret(*node.pluginSecret, node.profile.id,
                                          SharedStorage::SecretKind::pluginSecret);
        }
    } catch (...) {
        for (std::size_t i = 0; i <= stored && i < nodes.size(); ++i)
            SharedStorage::deleteSecrets(nodes[i].profile.id);
        throw;
    }
}

const NodeProfile* findNode(const std::vector<NodeProfile>& nodes, const Uuid& id) {
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const NodeProfile& n) { return n.id == id; });
    return found == nodes.end() ? nullptr : &*found;
}

}  // namespace

AppModel::ImportOutcome AppModel::importText(std::string_view text) {
    finishLoading();
    const std::string trimmed = clientcore::unicode::trimmed(text);
    if (std::optional<std::string> address = subscriptionAddress(trimmed))
        return ImportOutcome::subscription(std::move(*address));
    if (!containsLineBreak(trimmed) && trimmed.find("://") != std::string::npos) {
        importNode(trimmed);
        return ImportOutcome::imported(1);
    }

    if (!store_) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive_) throw AppError(AppError::Case::activeVPN);
    const std::vector<ImportedNode> nodes = clientcore::SubscriptionParser::parse(trimmed);
    storeSecrets(nodes);

    ProfileSnapshot copy = snapshot();
    const bool hadSelection = hasSelection();
    copy.nodes.reserve(copy.nodes.size() + nodes.size());
    for (const ImportedNode& node : nodes) copy.nodes.push_back(node.profile);
    if (!hadSelection && !nodes.empty()) copy.selectedID = nodes.front().profile.id;
    try {
        persist(std::move(copy), RunningRefresh::cancel);
    } catch (...) {
        for (const ImportedNode& node : nodes) SharedStorage::deleteSecrets(node.profile.id);
        throw;
    }
    SharedStorage::record(localized("已批量导入节点"));
    return ImportOutcome::imported(static_cast<std::int64_t>(nodes.size()));
}

void AppModel::importNode(std::string_view link) {
    finishLoading();
    if (!store_) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive_) throw AppError(AppError::Case::activeVPN);
    const ImportedNode node = clientcore::NodeImporter::parse(link);
    const Uuid& id = node.profile.id;
    SharedStorage::saveSecret(node.secret, id, SharedStorage::SecretKind::secret);
    if (node.pluginSecret) {
        try {
            SharedStorage::saveSecret(*node.pluginSecret, id, SharedStorage::SecretKind::pluginSecret);
        } catch (...) {
            SharedStorage::deleteSecrets(id);
            throw;
        }
    }
    ProfileSnapshot copy = snapshot();
    copy.nodes.push_back(node.profile);
    select(node.profile, copy);
    try {
        persist(std::move(copy), RunningRefresh::cancel);
    } catch (...) {
        SharedStorage::deleteSecrets(id);
        throw;
    }
    SharedStorage::record(localized("已导入节点"));
}

void AppModel::saveNode(const NodeProfile& profile, const std::optional<std::string>& password,
                        const std::optional<Uuid>& replacing, const std::optional<Uuid>& credentialSourceID) {
    finishLoading();
    if (!store_) throw StorageError(StorageError::Case::unavailable);
    if (vpnActive_) throw AppError(AppError::Case::activeVPN);
    if (updatingSubscriptionID_)
        throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::staleUpdate);

    ProfileSnapshot copy = snapshot();
    std::optional<NodeProfile> old;
    if (replacing) {
        if (*replacing != profile.id) throw invalidProfile();
        const auto position = std::find_if(copy.nodes.begin(), copy.nodes.end(),
                                           [&](const NodeProfile& n) { return n.id == profile.id; });
        if (position == copy.nodes.end()) throw invalidProfile();
        old = *position;
        NodeProfile replacement = profile;
        if (!replacement.via) replacement.via = old->via;
        *position = std::move(replacement);
    } else {
        const bool taken =
            findNode(copy.nodes, profile.id) != nullptr ||
            std::any_of(copy.subscriptions.begin(), copy.subscriptions.end(),
                        [&](const clientcore::SubscriptionProfile& s) { return s.id == profile.id; });
        if (taken) throw invalidProfile();
        copy.nodes.push_back(profile);
        select(profile, copy);
    }

    if (credentialSourceID) {
        if (password) throw invalidProfile();
        const NodeProfile* source = findNode(snapshot().nodes, *credentialSourceID);
        if (source == nullptr || !clientcore::CredentialReuse::compatible(*source, profile))
            throw invalidProfile();
    } else if (!password && old) {
        // The stored secret will serve the edited node, so it must still fit it.
        if (old->kind != profile.kind) throw invalidProfile();
        if (old->kind == clientcore::ProxyKind::fortinet &&
            !clientcore::CredentialReuse::compatible(*old, profile))
            throw invalidProfile();
    }

    std::optional<std::string> previous;
    if (replacing) {
        try {
            previous = SharedStorage::secret(profile.id);
        } catch (const StorageError& error) {
            qCWarning(stateLog, "reading the stored secret of an edited node failed: %s", error.what());
        }
    }

    std::string chosen;
    if (credentialSourceID) {
        chosen = SharedStorage::secret(*credentialSourceID);
    } else if (password) {
        chosen = *password;
    } else if (previous) {
        chosen = *previous;
    } else {
        throw StorageError(StorageError::Case::keychain);
    }

    (void)clientcore::ConfigBuilder::build(profile, chosen, snapshot().settings, false, trialMixedPort);

    const bool writes = !previous || *previous != chosen;
    if (writes) SharedStorage::saveSecret(chosen, profile.id, SharedStorage::SecretKind::secret);

    try {
        persist(std::move(copy), RunningRefresh::cancel);
    } catch (...) {
        if (writes) {
            if (previous) {
                // A failed write-back is what the user must hear about: it throws instead.
                SharedStorage::saveSecret(*previous, profile.id, SharedStorage::SecretKind::secret);
            } else if (!replacing) {
                // A new identifier has no other item. A replaced node whose secret could not be
                // read keeps the one just written: deleting it would leave the node with none.
                SharedStorage::deleteSecrets(profile.id);
            }
        }
        throw;
    }
    SharedStorage::record(localized("已保存连接配置"));
}

void AppModel::deleteNodes(const std::set<std::size_t>& positions) {
    // The positions are of the list shown: while the profile is read, the empty one.
    if (loading()) {
        finishLoading();
        return;
    }
    std::vector<Uuid> removed;
    for (const std::size_t position : positions) {
        if (position < snapshot().nodes.size()) removed.push_back(snapshot().nodes[position].id);
    }
    if (removed.empty()) return;
    ProfileSnapshot next = snapshot().removingNodes(std::unordered_set<Uuid>(removed.begin(), removed.end()));
    try {
        persist(std::move(next), RunningRefresh::cancel);
    } catch (const std::exception&) {
        setError(localized("删除节点失败，配置未变更。"));
        return;
    }
    for (const Uuid& id : removed) SharedStorage::deleteSecrets(id);
}

void AppModel::select(const NodeProfile& node) {
    finishLoading();
    ProfileSnapshot copy = snapshot();
    copy.selectedID = node.id;
    try {
        persist(std::move(copy), RunningRefresh::cancel);
    } catch (const std::exception&) {
        setError(localized("保存节点选择失败。"));
    }
}

void AppModel::select(const NodeProfile& node, ProfileSnapshot& snapshot) {
    if (node.kind != clientcore::ProxyKind::fortinet) {
        const std::optional<clientcore::ProxyGroup> group = snapshot.selectedGroup();
        if (group && group->allNodes.value_or(false)) return;
    }
    snapshot.selectedID = node.id;
}

}  // namespace tavorin
