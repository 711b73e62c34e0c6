/*
 * Converts the typed gateway fields into a node of kind fortinet. profile() parses the address
 * first, so a malformed one throws before anything is built, and asks requiresPassword() whether
 * host and port still match the edited node. Optional fields pass through clean(), so blank input
 * becomes absent.
 */
#include "Editors/Connection/EnterpriseConnectionDraft.h"

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

using clientcore::EnterpriseGateway;
using clientcore::NodeProfile;
using clientcore::ProxyKind;

std::optional<std::string> EnterpriseConnectionDraft::clean(std::string_view text) {
    std::string trimmed = clientcore::unicode::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool EnterpriseConnectionDraft::requiresPassword(const std::optional<NodeProfile>& existing) const {
    if (!existing || existing->kind != ProxyKind::fortinet) return true;
    const EnterpriseGateway typed = EnterpriseGateway::parse(gateway);
    const EnterpriseGateway stored(existing->host, existing->port);
    return typed != stored;
}

NodeProfile EnterpriseConnectionDraft::profile(const std::optional<NodeProfile>& existing) const {
    const EnterpriseGateway parsed = EnterpriseGateway::parse(gateway);
    const bool needsPassword = requiresPassword(existing);
    NodeProfile node;
    node.id = existing ? existing->id : clientcore::Uuid::random();
    node.name = clean(name).value_or(parsed.host());
    node.username = clean(username);
    node.kind = ProxyKind::fortinet;
    node.host = parsed.host();
    node.port = parsed.port();
    // Without an existing node needsPassword is true, so existing holds a value here. The server
    // name belongs to the old address and is dropped when host or port changes.
    if (!needsPassword) node.serverName = existing->serverName;
    node.enterprise = clientcore::EnterpriseOptions{clean(authGroup), clean(serverPin), clean(testURL)};
    return node;
}

}  // namespace tavorin
