#pragma once
// The service with the real tavorin-tunnel and the fake engine in place of sing-box. The
// service gives the tunnel an environment of its own, so the engine it names is a small
// wrapper that points the fake at its script.
#include <sys/stat.h>

#include <QJsonObject>
#include <fstream>
#include <map>
#include <string>

#include "FakeEngineScript.h"
#include "Records/TunnelSecrets.h"
#include "ServiceFixture.h"
#include "ValidationFixtures.h"
#include "clientcore/ProfileStore.h"

namespace tavorin::daemon::test {

class EngineServiceFixture : public ServiceFixture {
   protected:
    void useEngine(const QJsonObject& script) {
        engineScript.write(script);
        const std::string wrapper = root + "/sing-box";
        std::ofstream(wrapper) << "#!/bin/sh\nPELLUX_FAKE_ENGINE_SCRIPT='"
                               << qgetenv("PELLUX_FAKE_ENGINE_SCRIPT").toStdString() << "' exec '"
                               << PELLUX_FAKE_ENGINE << "' \"$@\"\n";
        ::chmod(wrapper.c_str(), 0755);
        settings.tunnelExecutable = PELLUX_TUNNEL_PROGRAM;
        settings.engineExecutable = wrapper;
    }

    // One selected node, saved in the shared directory; its secret in the start option.
    std::map<std::string, std::string> profileWithOneNode() {
        const clientcore::NodeProfile node =
            clientcore::testing::makeNode(clientcore::ProxyKind::shadowsocks, "节点");
        clientcore::ProfileSnapshot snapshot;
        snapshot.nodes = {node};
        snapshot.selectedID = node.id;
        clientcore::ProfileStore::inDirectory(shared()).save(snapshot);
        TunnelHandoff::Secrets secrets;
        secrets.secrets.set(node.id, "node-password");
        return {{std::string(TunnelHandoff::optionKey), secrets.encode()}};
    }

    tunnel::test::FakeEngineScript engineScript;
};

}  // namespace tavorin::daemon::test
