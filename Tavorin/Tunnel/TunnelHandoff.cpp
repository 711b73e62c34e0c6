#include "Tunnel/TunnelHandoff.h"

#include <optional>
#include <vector>

#include "State/SharedStorage.h"
#include "clientcore/ConfigBuilder.h"

namespace tavorin::TunnelHandoff {

std::string secretsOption(const clientcore::ProfileSnapshot& snapshot) {
    std::vector<clientcore::Uuid> ids;
    for (const clientcore::NodeProfile& node : clientcore::ConfigBuilder::requiredNodes(snapshot))
        ids.push_back(node.id);
    std::vector<SharedStorage::NodeSecrets> stored = SharedStorage::nodeSecrets(ids);
    Secrets handoff;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        handoff.secrets.set(ids[index], std::move(stored[index].secret));
        if (stored[index].pluginSecret)
            handoff.pluginSecrets.set(ids[index], std::move(*stored[index].pluginSecret));
    }
    return handoff.encode();
}

}  // namespace tavorin::TunnelHandoff
