#pragma once
// Builds the "secrets" start option for the profile the tunnel is about to run: the keychain
// secrets of exactly the nodes its engine configuration needs, read afresh at every start.
// The option is never logged, stored or shown.
#include <string>

#include "Records/TunnelSecrets.h"
#include "clientcore/Models.h"

namespace tavorin::TunnelHandoff {

// The option's JSON text. Throws ClientCoreError(invalidProfile) when the profile names no
// usable selection, or StorageError(keychain) when a needed node's secret cannot be read;
// nothing is built then. A missing plugin secret only leaves that node out of pluginSecrets.
std::string secretsOption(const clientcore::ProfileSnapshot& snapshot);

}  // namespace tavorin::TunnelHandoff
