// Stores a secret for every node of the harness's profile, as the imports that brought them
// would have: run in the application's own session (its bus and keyring), before it starts,
// with the application's own credential storage under "--ui-testing".
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "Platform/LaunchArguments.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: realapp-secrets SHARED-DIRECTORY\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path directory = argv[1];
        tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"tavorin", "--ui-testing"}));
        tavorin::SharedStorage::directoryOverride = directory;
        const clientcore::ProfileSnapshot snapshot = clientcore::ProfileStore::inDirectory(directory).load();
        tavorin::SharedStorage::CredentialChanges secrets;
        for (std::size_t i = 0; i < snapshot.nodes.size(); ++i) {
            const clientcore::NodeProfile& node = snapshot.nodes[i];
            // VLESS and VMess nodes authenticate with a user UUID.
            const bool byUser =
                node.kind == clientcore::ProxyKind::vless || node.kind == clientcore::ProxyKind::vmess;
            // A SOCKS node without a user name has an empty password, as its import stores it.
            const bool withoutPassword = node.kind == clientcore::ProxyKind::socks && !node.username;
            secrets.save(byUser            ? clientcore::Uuid::random().text()
                         : withoutPassword ? std::string()
                                           : "bench-secret-" + std::to_string(i),
                         node.id, tavorin::SharedStorage::SecretKind::secret);
        }
        (void)tavorin::Credentials::openShared()->apply(secrets);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "realapp-secrets: %s\n", error.what());
        return 1;
    }
    return 0;
}
