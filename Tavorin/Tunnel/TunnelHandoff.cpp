#include "Tunnel/TunnelHandoff.h"

#include <optional>

#include "State/SharedStorage.h"
#include "clientcore/ConfigBuilder.h"

namespace tavorin::TunnelHandoff {

std::string secretsOption(const clientcore::ProfileSnapshot& snapshot) {
    Secrets handoff;
    for (const clientcore::NodeProfile& node : clientcore::ConfigBuilder::requiredNodes(snapshot)) {
        handoff.secrets.set(node.id, SharedStorage::secret(node.id));
        if (std::optional<std::string> plugin = SharedStorage::pluginSecret(node.id))
            handoff.pluginSecrets.set(node.id, std::move(*plugin));
    }
    return handoff.encode();
}

}  // namespace tavorin::TunnelHandoff
