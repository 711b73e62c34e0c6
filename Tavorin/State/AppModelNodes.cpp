// Node import, hand-edited nodes, deletion and selection: the places where node secrets are
// written outside a subscription refresh, each ordered so that the profile file and the
// keychain items agree after success and after failure.
#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_set>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/AppModel.h"
#include "State/RecordFingerprint.h"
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

// Each node's secret and, when it has one, its plugin secret, in order.
void saveSecrets(const ImportedNode& node, SharedStorage::CredentialChanges& credentials) {
    credentials.save(node.secret, node.profile.id, SharedStorage::SecretKind::secret);
    if (node.pluginSecret)
        credentials.save(*node.pluginSecret, node.profile.id, SharedStorage::SecretKind::pluginSecret);
}

const NodeProfile* findNode(const std::vector<NodeProfile>& nodes, const Uuid& id) {
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const NodeProfile& n) { return n.id == id; });
    return found == nodes.end() ? nullptr : &*found;
}

}  // namespace

QCoro::Task<AppModel::ImportOutcome> AppModel::importText(std::string text) {
    std::string trimmed = clientcore::unicode::trimmed(text);
    // Nothing is stored and nothing checked for an address: the sheet offers it.
    if (std::optional<std::string> address = subscriptionAddress(trimmed))
        co_return ImportOutcome::subscription(std::move(*address));
    const bool oneLink = !containsLineBreak(trimmed) && trimmed.find("://") != std::string::npos;
    const auto imported = std::make_shared<std::int64_t>(0);
    auto plan = [text = std::move(trimmed), oneLink, imported](const ChangeBasis& basis) {
        basis.requireWritable();
        const ProfileSnapshot& current = basis.current();
        Edit edit;
        ProfileSnapshot copy = current;
        if (oneLink) {
            const ImportedNode node = clientcore::NodeImporter::parse(text);
            saveSecrets(node, edit.credentials);
            copy.nodes.push_back(node.profile);
            select(node.profile, copy);
            edit.event = localized("已导入节点");
            *imported = 1;
        } else {
            const std::vector<ImportedNode> nodes = clientcore::SubscriptionParser::parse(text);
            const bool hadSelection =
                current.selectedNode().has_value() || current.selectedGroup().has_value();
            copy.nodes.reserve(copy.nodes.size() + nodes.size());
            for (const ImportedNode& node : nodes) {
                saveSecrets(node, edit.credentials);
                copy.nodes.push_back(node.profile);
            }
            if (!hadSelection && !nodes.empty()) copy.selectedID = nodes.front().profile.id;
            edit.event = localized("已批量导入节点");
            *imported = static_cast<std::int64_t>(nodes.size());
        }
        edit.profile = std::move(copy);
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
    co_return ImportOutcome::imported(*imported);
}

namespace {

// The hand-edited node in the profile: in place of the node it replaces (keeping that node's
// upstream unless it names its own), or appended and selected. The node it replaces is
// handed back.
std::optional<NodeProfile> placeEditedNode(ProfileSnapshot& copy, const NodeProfile& profile,
                                           const std::optional<Uuid>& replacing) {
    if (replacing) {
        if (*replacing != profile.id) throw invalidProfile();
        const auto position = std::find_if(copy.nodes.begin(), copy.nodes.end(),
                                           [&](const NodeProfile& n) { return n.id == profile.id; });
        if (position == copy.nodes.end()) throw invalidProfile();
        NodeProfile old = *position;
        NodeProfile replacement = profile;
        if (!replacement.via) replacement.via = old.via;
        *position = std::move(replacement);
        return old;
    }
    const bool taken =
        findNode(copy.nodes, profile.id) != nullptr ||
        std::any_of(copy.subscriptions.begin(), copy.subscriptions.end(),
                    [&](const clientcore::SubscriptionProfile& s) { return s.id == profile.id; });
    if (taken) throw invalidProfile();
    copy.nodes.push_back(profile);
    AppModel::select(profile, copy);
    return std::nullopt;
}

}  // namespace

QCoro::Task<void> AppModel::saveNode(NodeProfile profile, std::optional<std::string> password,
                                     std::optional<Uuid> replacing, std::optional<Uuid> credentialSourceID) {
    auto plan = [profile = std::move(profile), password = std::move(password), replacing,
                 credentialSourceID](const ChangeBasis& basis) {
        basis.requireWritable();
        if (basis.refreshRunning)
            throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::staleUpdate);
        const ProfileSnapshot& current = basis.current();
        ProfileSnapshot copy = current;
        const std::optional<NodeProfile> old = placeEditedNode(copy, profile, replacing);

        if (credentialSourceID) {
            if (password) throw invalidProfile();
            const NodeProfile* source = findNode(current.nodes, *credentialSourceID);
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
                previous = basis.credentials->secret(profile.id);
            } catch (const StorageError& error) {
                qCWarning(stateLog, "reading the stored secret of an edited node failed: %s", error.what());
            }
        }

        std::string chosen;
        if (credentialSourceID) {
            chosen = basis.credentials->secret(*credentialSourceID);
        } else if (password) {
            chosen = *password;
        } else if (previous) {
            chosen = *previous;
        } else {
            throw StorageError(StorageError::Case::keychain);
        }

        clientcore::ConfigBuilder::trialBuild(profile, chosen, current.settings);

        Edit edit;
        if (!previous || *previous != chosen) {
            // An edited node's new secret is kept with its old one until the profile holds the
            // record it belongs to: a crash between the two never pairs it with the old record.
            if (old)
                edit.credentials.replace(chosen, profile.id, SharedStorage::SecretKind::secret,
                                         SharedStorage::fingerprintOf(*findNode(copy.nodes, profile.id)));
            else
                edit.credentials.save(chosen, profile.id, SharedStorage::SecretKind::secret);
        }
        if (replacing && !previous) edit.unreadSecret = profile.id;
        edit.profile = std::move(copy);
        edit.event = localized("已保存连接配置");
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
}

QCoro::Task<void> AppModel::deleteNodes(const std::set<std::size_t>& positions) {
    // The positions are of the list shown now (while the profile is read, the empty one); the
    // nodes they name are deleted from the profile as it stands when the change runs.
    const auto& nodes = snapshot().nodes;
    std::vector<Uuid> ids;
    for (const std::size_t position : positions) {
        if (position < nodes.size()) ids.push_back(nodes[position].id);
    }
    return removeNodes(std::move(ids));
}

QCoro::Task<void> AppModel::removeNodes(std::vector<Uuid> ids) {
    if (ids.empty()) co_return;
    const QPointer<AppModel> self(this);
    auto plan = [ids = std::move(ids)](const ChangeBasis& basis) {
        const ProfileSnapshot& current = basis.current();
        const std::unordered_set<Uuid> named(ids.begin(), ids.end());
        std::unordered_set<Uuid> removed;
        for (const NodeProfile& node : current.nodes) {
            if (named.contains(node.id)) removed.insert(node.id);
        }
        Edit edit;
        if (removed.empty()) return edit;
        for (const Uuid& id : ids) {
            if (removed.contains(id)) edit.released.erase(id);
        }
        edit.profile = current.removingNodes(removed);
        return edit;
    };
    try {
        co_await change(SaveRule::persist, std::move(plan));
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        // A full disk is said as such: retrying alone will not help.
        if (self)
            self->setError(foundNoRoom(error) ? outOfSpaceText() : localized("删除节点失败，配置未变更。"));
    }
}

QCoro::Task<void> AppModel::select(NodeProfile node) {
    return selectID(node.id, localized("保存节点选择失败。"));
}

QCoro::Task<void> AppModel::selectID(clientcore::Uuid id, std::string failure) {
    const QPointer<AppModel> self(this);
    // Not looked up first: an identifier that names nothing fails the save's checks.
    auto plan = [id](const ChangeBasis& basis) {
        Edit edit;
        edit.profile = basis.current();
        edit.profile->selectedID = id;
        return edit;
    };
    try {
        co_await change(SaveRule::persist, std::move(plan));
    } catch (const CancellationError&) {
    } catch (const std::exception&) {
        if (self) self->setError(std::move(failure));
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
