// The VPN controller through the real service and its socket client, with a fake tunnel
// process: connect with the secrets, the first check, the statistics, and disconnect.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "ServiceFixture.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "Tunnel/VPNController.h"
#include "Wire/TunnelProcess.h"
#include "clientcore/ProfileStore.h"
#include "support/SelectedNodeProfile.h"
#include "support/StoredConnectionStart.h"

namespace tavorin::daemon::test {
namespace {

// Adds the process-wide state that the controller relies on: shared directory, keychain and
// preferences. It is static, so whatever set-up replaces has to be put back in the tear-down.
class VPNControllerServiceTest : public ServiceFixture {
   protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The replacements come before the profile and the secret are stored, so that these go to
        // the test's own storage.
        SharedStorage::directoryOverride = shared();
        keychain = std::make_shared<InMemoryKeychain>();
        SharedStorage::setKeychain(keychain);
        preferences = std::make_shared<InMemoryPreferences>();
        Preferences::setStandard(preferences);

        const clientcore::ProfileSnapshot profile = tavorin::test::selectedShadowsocksProfile();
        node = profile.nodes.front();
        clientcore::ProfileStore::inDirectory(shared()).save(profile);
        // The slash and the quotes are there for the escaping check further down: they have to
        // arrive as \/ and \" in the start request.
        Credentials::openShared()->saveSecret("s3cret/\"quoted\"", node.id,
                                              SharedStorage::SecretKind::secret);

        // The payload is JSON inside a JSON string. Once unescaped, the tunnel's reply reads
        // {"stage":"ok","delayMS":12}.
        writeScript(R"({"replies": {"connectivity-v1": {"payload": "{\"stage\":\"ok\",\"delayMS\":12}"}}})");
        startService();
        client = makeClient();
    }

    void TearDown() override {
        // The controller goes first because it was given a plain pointer to the client. The
        // storage replacements are taken away last, when nothing built on them is left.
        controller.reset();
        client.reset();
        service.reset();
        Preferences::setStandard(nullptr);
        SharedStorage::setKeychain(nullptr);
        SharedStorage::directoryOverride.reset();
    }

    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        std::ifstream file(shared() + "/events.log");
        // A log line must hold two adjacent spaces; what follows the first such pair is the
        // event's text. A log that cannot be opened gives an empty list.
        for (std::string line; std::getline(file, line);) lines.push_back(line.substr(line.find("  ") + 2));
        return lines;
    }

    std::shared_ptr<InMemoryKeychain> keychain;
    std::shared_ptr<InMemoryPreferences> preferences;
    clientcore::NodeProfile node;
    std::unique_ptr<TunnelServiceClient> client;
    std::unique_ptr<VPNController> controller;
};

TEST_F(VPNControllerServiceTest, connectChecksAndDisconnectsThroughTheService) {
    // Ready because this service answers; nothing here asks systemd.
    SystemExtensionActivator::System activation;
    activation.serviceAnswers = [this] { return client->serviceAnswers(); };
    activation.isInstalled = [] { return true; };
    SystemExtensionActivator activator(std::move(activation));
    VPNController::Environment environment;
    // A plain pointer is passed, so the client has to outlive the controller.
    environment.system = client.get();
    environment.activator = &activator;
    // With monitoring off, network changes on the host cannot disturb the outcome.
    environment.monitorsNetwork = false;
    controller = std::make_unique<VPNController>(environment);
    VPNController& vpn = *controller;

    finish(vpn.connect(tavorin::test::storedStart()));
    // The connectivity check ends after connect() does, so its result needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return vpn.verified(); }));
    EXPECT_EQ(vpn.statusText(), "已连接");
    EXPECT_EQ(vpn.verification().delayMS(), 12);

    // The tunnel got the secret in its start request, and the check.
    auto observer = makeClient();
    const auto configurations = finish(observer->loadAll());
    ASSERT_EQ(configurations.size(), 1u);
    // A separate flag is needed because a reply without data is also a reply, and would look the
    // same as none.
    bool answered = false;
    std::optional<QByteArray> recorded;
    configurations[0]->connection().sendProviderMessage("fake:recorded",
                                                        [&](std::optional<QByteArray> reply) {
                                                            recorded = std::move(reply);
                                                            answered = true;
                                                        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(recorded.has_value());
    const auto value = clientcore::json::parse(recorded->toStdString());
    const auto start = wire::tunnelprocess::decodeStartRequest(value.at("start").get<std::string>());
    // The secrets option is JSON text, so the search is for the escaped form of the secret, not
    // for the stored one.
    EXPECT_NE(start.options.at("secrets").find(R"(s3cret\/\"quoted\")"), std::string::npos);
    const auto& messages = value.at("messages");
    // The controller may send other messages as well, so the check is looked for at any position.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& item) {
        return QByteArray::fromBase64(QByteArray::fromStdString(item.template get<std::string>())) ==
               "connectivity-v1";
    }));

    vpn.disconnect();
    ASSERT_TRUE(waitUntil([&] { return vpn.status() == TunnelStatus::disconnected; }));
    // The controller now asks for the last disconnect error; a later request on the same
    // connection is answered after it.
    finish(client->loadAll());
    EXPECT_FALSE(vpn.active());
    EXPECT_EQ(vpn.lastError(), std::nullopt);
    const std::vector<std::string> lines = events();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "请求启动 VPN");
    // Apart from the first entry the positions in the log are not fixed, hence the search.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "连接检测：ok"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "请求停止 VPN"), lines.end());
    // The part before the slash is the same in the plain and the escaped secret, so this one
    // search finds both.
    for (const std::string& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    controller.reset();  // before the activator it watches
}

}  // namespace
}  // namespace tavorin::daemon::test
