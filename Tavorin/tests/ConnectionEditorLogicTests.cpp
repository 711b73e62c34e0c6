// The connection editor's logic over a real model (temporary directory, in-memory keychain)
// with saveNode's arguments recorded on their way to it: the Save gates in order with their
// texts, the password argument, the reactions to draft changes (gateway change, pin gateway,
// new pin), credential reuse (also through the index built on a worker for each published
// profile), protocol changes and the presentation values.
#include <gtest/gtest.h>

#include "AppModelFixture.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/SavedEndpointsIndex.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Each save gate has its own text, so a test can tell from the error which gate stopped the save.
const std::string pinGateText = "请先通过独立渠道核对公钥指纹，并确认后保存。";
const std::string usernameText = "请填写认证用户名。";
const std::string secretText = "新建或更换协议、网关及认证范围后，请重新填写密码或 UUID。";
// A pin is "sha256:" followed by 64 hex digits, the length of a SHA-256 digest. The two differ in
// every digit and stand for a known and an unknown key.
const std::string pinA = "sha256:" + std::string(64, 'a');
const std::string pinB = "sha256:" + std::string(64, 'b');

// The arguments as the editor passed them. An absent password and an empty one differ: absent
// leaves the stored secret in place or lets the source supply it, while an empty string is itself
// saved as the secret.
struct SaveCall {
    NodeProfile node;
    std::optional<std::string> password;
    std::optional<Uuid> replacing;
    std::optional<Uuid> source;
};

class ConnectionEditorLogicTest : public AppModelTest {
   protected:
    // The nodes are stored before the model is made, so it starts with them. A test may call this
    // several times: model and logic are replaced, but calls and dismissed keep counting, which is
    // why many checks look at calls.back().
    void open(std::vector<NodeProfile> nodes, std::optional<NodeProfile> existing = std::nullopt) {
        ProfileSnapshot snapshot;
        snapshot.nodes = std::move(nodes);
        store(snapshot);
        model = makeModel();
        logic = std::make_unique<ConnectionEditorLogic>(
            *model, false, std::move(existing), nullptr,
            [this](NodeProfile node, std::optional<std::string> password, std::optional<Uuid> replacing,
                   std::optional<Uuid> source) {
                calls.push_back({node, password, replacing, source});
                return model->saveNode(node, password, replacing, source);
            });
        QObject::connect(logic.get(), &ConnectionEditorLogic::dismissRequested, [this] { ++dismissed; });
    }

    void edit(const std::function<void(ConnectionDraft&)>& change) { logic->changeDraft(change); }
    // Runs the save to its end and expects it to fail, then returns the text left in error().
    // "saved" comes back only when no error was set.
    std::string saveError() {
        EXPECT_FALSE(test::waitFor(logic->save()));
        return logic->error().value_or("saved");
    }

    // The user name comes from makeNode, and the credential test below relies on it being "alice".
    // Without a pin argument the node has enterprise options but no stored pin.
    static NodeProfile gateway(std::string host = "vpn.example.com",
                               std::optional<std::string> pin = std::nullopt) {
        NodeProfile node = makeNode(ProxyKind::fortinet, "Office");
        node.host = std::move(host);
        node.enterprise = EnterpriseOptions{std::nullopt, std::move(pin), std::nullopt};
        return node;
    }
    // No user name stands for a SOCKS5 node without authentication.
    static NodeProfile socks(std::optional<std::string> username) {
        NodeProfile node = makeNode(ProxyKind::socks, "Socks");
        node.port = 1080;
        node.username = std::move(username);
        return node;
    }

    // Members are destroyed in reverse order, so the logic goes before the index and the model it
    // was given. Keep this order when adding members.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SavedEndpointsIndex> endpoints;  // the window's, where a test opens as it does
    std::unique_ptr<ConnectionEditorLogic> logic;
    std::vector<SaveCall> calls;
    int dismissed = 0;
};

TEST_F(ConnectionEditorLogicTest, ANewConnectionStartsAsSocksAndEditingFromTheNode) {
    open({});
    EXPECT_EQ(logic->title(), "连接配置");
    EXPECT_EQ(logic->draft().kind, ProxyKind::socks);
    EXPECT_EQ(logic->draft().port, "1080");
    EXPECT_FALSE(logic->showsCredentialRows());
    EXPECT_EQ(logic->secretPlaceholder(), "密码");
    // The draft's port is already among the five fixed choices, so nothing is added.
    EXPECT_EQ(logic->portChoices(), (std::vector<std::string>{"1080", "443", "80", "8388", "8443"}));

    NodeProfile node = makeNode(ProxyKind::vless, "V");
    node.port = 10443;
    node.options = ProtocolOptions(true);
    open({node}, node);
    EXPECT_EQ(logic->title(), "编辑连接");
    EXPECT_EQ(logic->secretPlaceholder(), "UUID（留空保留）");
    // 10443 is not a fixed choice and is put in front, so the picker has an entry for the current
    // value.
    EXPECT_EQ(logic->portChoices(), (std::vector<std::string>{"10443", "1080", "443", "80", "8388", "8443"}));
    EXPECT_EQ(logic->portPickerValue(), "10443");
    logic->changeProtocol(ProxyKind::trojan);
    // The hint that blank keeps the secret goes away with the protocol, because the stored secret
    // does not serve another kind.
    EXPECT_EQ(logic->secretPlaceholder(), "密码");
}

TEST_F(ConnectionEditorLogicTest, PortChoicesCustomKeepsTheText) {
    open({});
    // "custom" switches the mode and is never written into the port field.
    logic->choosePort("custom");
    EXPECT_TRUE(logic->customPort());
    EXPECT_EQ(logic->portPickerValue(), "custom");
    EXPECT_EQ(logic->draft().port, "1080");
    edit([](ConnectionDraft& d) { d.port = ""; });
    // Empty text is not a fixed choice either, so it gets its own entry in front.
    EXPECT_EQ(logic->portChoices().front(), "");
    logic->choosePort("8443");
    EXPECT_FALSE(logic->customPort());
    EXPECT_EQ(logic->draft().port, "8443");
}

TEST_F(ConnectionEditorLogicTest, SocksWithoutAuthenticationSavesAnEmptySecret) {
    open({});
    edit([](ConnectionDraft& d) { d.host = "203.0.113.9"; });
    ASSERT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    ASSERT_EQ(calls.size(), 1u);
    // With authentication off the secret gate does not apply, and an empty secret is passed
    // although nothing was typed.
    EXPECT_EQ(calls[0].password, "");
    EXPECT_FALSE(calls[0].replacing);
    EXPECT_FALSE(calls[0].source);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(secretOf(calls[0].node.id), "");
}

TEST_F(ConnectionEditorLogicTest, SaveGatesRunInOrder) {
    open({});
    logic->changeProtocol(ProxyKind::fortinet);
    // The pin gate comes before the address: an unparsable address with a pin gateway...
    edit([](ConnectionDraft& d) { d.host = "vpn.example.com"; });
    // Confirming sets the pin, its trust and the gateway it belongs to.
    logic->confirmPin(pinA, EnterpriseGateway::parse("vpn.example.com"));
    ASSERT_TRUE(logic->pinGateway());
    // Another pin at the same gateway loses the trust given to pinA, so the pin gate closes again.
    edit([](ConnectionDraft& d) { d.serverPin = pinB; });
    EXPECT_EQ(saveError(), pinGateText);
    // The manual check opens the gate without making the pin trusted. The same draft now gets as
    // far as the missing password.
    logic->setManualPinVerified(true);
    // ...then the address, then the secret.
    EXPECT_EQ(saveError(), secretText);
    edit([](ConnectionDraft& d) { d.host = "vpn.example.com:"; });
    // The pin went with its gateway, so no gate: the conversion refuses the address.
    EXPECT_EQ(saveError(), "节点链接或凭据无效。");
    EXPECT_TRUE(calls.empty());

    // The SOCKS5 half repairs one thing at a time, so each save shows the next gate: the empty
    // host, then the user name, then the secret.
    open({});
    edit([](ConnectionDraft& d) {
        d.host = "";
        d.authentication = true;
    });
    EXPECT_EQ(saveError(), invalidProfileMessage);
    edit([](ConnectionDraft& d) {
        d.host = "socks.example.com";
        // A user name of blanks counts as missing, unlike the password of blanks further down.
        d.username = "  ";
    });
    EXPECT_EQ(saveError(), usernameText);
    edit([](ConnectionDraft& d) { d.username = "bob"; });
    EXPECT_EQ(saveError(), secretText);
    logic->setPassword("   ");  // blanks count as typed
    EXPECT_TRUE(test::waitFor(logic->save()));
    EXPECT_EQ(calls.back().password, "   ");
    // A successful save empties the password field.
    EXPECT_TRUE(logic->password().empty());
}

TEST_F(ConnectionEditorLogicTest, ATrustedOrManuallyCheckedPinPassesTheGate) {
    const NodeProfile saved = gateway("vpn.example.com", pinA);
    open({saved});
    logic->changeProtocol(ProxyKind::fortinet);
    // The address goes in before the pin, so that the pin can be matched against the nodes saved
    // for that gateway. The capitals do not matter, since gateways are compared after parsing.
    edit([](ConnectionDraft& d) {
        d.host = "VPN.example.com";
        d.username = "alice";
    });
    logic->setPassword("pw");
    // A pin that a saved node of this gateway stores is trusted at once.
    edit([](ConnectionDraft& d) { d.serverPin = pinA; });
    EXPECT_EQ(logic->trustedPin(), pinA);
    EXPECT_EQ(logic->pinGateway(), EnterpriseGateway::parse("vpn.example.com"));
    EXPECT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");

    open({saved});
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) {
        d.host = "vpn.example.com";
        d.username = "alice";
    });
    logic->setPassword("pw");
    // No saved node of this gateway stores pinB, so it needs the manual check that pinA did
    // without.
    edit([](ConnectionDraft& d) { d.serverPin = pinB; });
    EXPECT_FALSE(logic->trustedPin());
    EXPECT_EQ(saveError(), pinGateText);
    logic->setManualPinVerified(true);
    EXPECT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
}

TEST_F(ConnectionEditorLogicTest, AnUnparsableAddressWithoutPinGatewayFailsInTheConversion) {
    open({});
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) {
        d.host = "vpn.example.com:";
        d.serverPin = pinA;
    });
    EXPECT_FALSE(logic->pinGateway());
    // With the manual check set the pin gate is passed, so the refusal has to come from the
    // address itself.
    logic->setManualPinVerified(true);
    EXPECT_EQ(saveError(), "节点链接或凭据无效。");
}

TEST_F(ConnectionEditorLogicTest, AGatewayChangeDropsSecretServerNameAndPinTrust) {
    NodeProfile existing = gateway("vpn.example.com", pinA);
    existing.serverName = "sni.example.com";
    open({existing}, existing);
    EXPECT_EQ(logic->trustedPin(), pinA);
    // The password and server name are filled in first, so that clearing them can be seen after
    // the address changes.
    logic->setPassword("typed");
    edit([](ConnectionDraft& d) { d.serverName = "sni.example.com"; });
    // Password, server name, pin and trust all belong to the old gateway, so one change of address
    // clears all four.
    edit([](ConnectionDraft& d) { d.host = "other.example.com"; });
    EXPECT_EQ(logic->password(), "");
    EXPECT_EQ(logic->draft().serverName, "");
    EXPECT_EQ(logic->draft().serverPin, "");
    EXPECT_FALSE(logic->pinGateway());
    EXPECT_FALSE(logic->trustedPin());
    // Typing the old address back restores nothing.
    edit([](ConnectionDraft& d) { d.host = "vpn.example.com"; });
    EXPECT_EQ(logic->draft().serverPin, "");
    EXPECT_FALSE(logic->trustedPin());

    // The same gateway spelled another way is no change.
    open({existing}, existing);
    logic->setPassword("typed");
    edit([](ConnectionDraft& d) { d.host = "https://VPN.example.com:443/"; });
    EXPECT_EQ(logic->password(), "typed");
    EXPECT_EQ(logic->draft().serverPin, pinA);
}

TEST_F(ConnectionEditorLogicTest, ConfirmingAPinIsOneChange) {
    open({});
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) {
        d.host = "vpn.example.com:8443";
        d.username = "alice";
    });
    int changes = 0;
    // Connected after the setup, so only the signals from confirmPin are counted.
    QObject::connect(logic.get(), &ConnectionEditorLogic::draftChanged, [&] { ++changes; });
    // Pin and trust have to arrive together. An ordinary edit to a pin that no saved node stores
    // leaves the trust empty, and the save would then stop at the pin gate.
    logic->confirmPin(pinB, EnterpriseGateway::parse("vpn.example.com:8443"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logic->draft().serverPin, pinB);
    EXPECT_EQ(logic->trustedPin(), pinB);
    logic->setPassword("pw");
    EXPECT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    EXPECT_EQ(calls.back().node.enterprise->serverPin, pinB);
}

TEST_F(ConnectionEditorLogicTest, EditedSslVpnNeedsThePasswordWhenTheScopeChanges) {
    const NodeProfile existing = gateway();
    // The secret exists, so a refusal below comes from the changed scope and not from a missing
    // secret.
    putSecret(existing.id, "gw-secret");
    struct Case {
        const char* what;
        std::function<void(ConnectionDraft&)> change;
        std::string outcome;
    };
    // The stored password holds for one gateway, user and authentication group. The test address
    // is outside that scope and may change freely; moving from the default port to 8443 already
    // makes another gateway.
    const std::vector<Case> cases{
        {"test address", [](ConnectionDraft& d) { d.testURL = "https://intranet.example.com"; }, "saved"},
        {"gateway", [](ConnectionDraft& d) { d.host = "vpn.example.com:8443"; }, secretText},
        {"user", [](ConnectionDraft& d) { d.username = "bob"; }, secretText},
        {"auth group", [](ConnectionDraft& d) { d.authGroup = "staff"; }, secretText},
    };
    for (const Case& c : cases) {
        // Reopened for each case, so that every change is tested alone against the unchanged node.
        open({existing}, existing);
        edit(c.change);
        if (c.outcome == "saved") {
            EXPECT_TRUE(test::waitFor(logic->save())) << c.what << ": " << logic->error().value_or("");
            // No password together with the identifier to replace makes the model keep the stored
            // secret.
            EXPECT_FALSE(calls.back().password) << c.what;
            EXPECT_EQ(calls.back().replacing, existing.id);
        } else {
            EXPECT_EQ(saveError(), c.outcome) << c.what;
        }
    }
}

TEST_F(ConnectionEditorLogicTest, EditedTrojanKeepsItsSecretWhenTheHostChanges) {
    NodeProfile existing = makeNode(ProxyKind::trojan, "T");
    putSecret(existing.id, "trojan-secret");
    open({existing}, existing);
    // Unlike an SSL-VPN password, a Trojan secret is not bound to host and port, so both may
    // change without typing it again.
    edit([](ConnectionDraft& d) {
        d.host = "203.0.113.99";
        d.port = "8443";
    });
    ASSERT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    EXPECT_FALSE(calls.back().password);
    EXPECT_EQ(secretOf(existing.id), "trojan-secret");

    open({existing}, existing);
    // The secret is bound to the kind, though: as VLESS the same node needs a new one.
    logic->changeProtocol(ProxyKind::vless);
    EXPECT_EQ(saveError(), secretText);
}

// Mended: the stored SOCKS5 secret belongs to its user name.
TEST_F(ConnectionEditorLogicTest, SocksKeepsTheSecretOnlyForTheSameUserName) {
    const NodeProfile alice = socks("alice");
    putSecret(alice.id, "alice-secret");
    open({alice}, alice);
    edit([](ConnectionDraft& d) { d.username = "bob"; });
    EXPECT_EQ(saveError(), secretText);
    // User names are compared after trimming, so the added blanks still mean alice and her secret
    // is kept.
    edit([](ConnectionDraft& d) { d.username = " alice "; });
    EXPECT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    EXPECT_FALSE(calls.back().password);

    const NodeProfile anonymous = socks(std::nullopt);
    putSecret(anonymous.id, "");
    open({anonymous}, anonymous);
    // The node has an empty secret stored without a user name. Turning authentication on gives it
    // a user that secret does not belong to, so a password must be typed.
    edit([](ConnectionDraft& d) {
        d.authentication = true;
        d.username = "carol";
    });
    EXPECT_EQ(saveError(), secretText);
    EXPECT_EQ(calls.size(), 1u);  // only alice's save reached the model
}

// Mended: without credential rows no credential source is passed on.
TEST_F(ConnectionEditorLogicTest, SocksWithoutAuthenticationPassesNoCredentialSource) {
    NodeProfile saved = socks(std::nullopt);
    saved.host = "203.0.113.50";
    putSecret(saved.id, "");
    // Opened as a new connection: the saved node is only a possible source of credentials, not the
    // node being edited.
    open({saved});
    edit([](ConnectionDraft& d) {
        d.host = "203.0.113.50";
        d.authentication = true;
    });
    // The node matches because host, port and the missing user name agree; the draft still has the
    // default port 1080.
    ASSERT_EQ(logic->credentialCandidates().size(), 1u);
    logic->selectCredential(saved.id);
    edit([](ConnectionDraft& d) { d.authentication = false; });
    ASSERT_TRUE(logic->credentialSourceID());  // both without a user name: still compatible
    ASSERT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    // The selected source is still set in the editor, yet the save passes an empty secret and
    // leaves the source out.
    EXPECT_EQ(calls.back().password, "");
    EXPECT_FALSE(calls.back().source);
}

TEST_F(ConnectionEditorLogicTest, ChoosingASavedCredentialFillsTheUserAndTypingDropsIt) {
    const NodeProfile saved = gateway();
    putSecret(saved.id, "gw-secret");
    NodeProfile elsewhere = gateway("other.example.com");
    // Two gateways are saved, so the single candidate below shows that the list is filtered by the
    // draft's address.
    open({elsewhere, saved});
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) { d.host = "vpn.example.com"; });
    ASSERT_EQ(logic->credentialCandidates().size(), 1u);
    EXPECT_EQ(logic->credentialCandidates()[0]->id, saved.id);
    logic->setPassword("x");
    // A typed password and a saved credential exclude each other, and the later action wins:
    // selecting empties the field, typing drops the selection.
    logic->selectCredential(saved.id);
    EXPECT_EQ(logic->draft().username, "alice");
    EXPECT_EQ(logic->password(), "");
    logic->setPassword("y");
    EXPECT_FALSE(logic->credentialSourceID());
    logic->setPassword("");
    // Emptying the field does not bring the dropped source back, so it has to be selected again.
    logic->selectCredential(saved.id);
    ASSERT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    EXPECT_EQ(calls.back().source, saved.id);
    EXPECT_FALSE(calls.back().password);
    // The model copies the secret from the source: the new node has its own identifier and holds
    // the same secret under it.
    EXPECT_EQ(secretOf(calls.back().node.id), "gw-secret");

    // A user name that no longer fits withdraws the source (reaction 1).
    open({saved});
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) { d.host = "vpn.example.com"; });
    logic->selectCredential(saved.id);
    edit([](ConnectionDraft& d) { d.username = "mallory"; });
    EXPECT_FALSE(logic->credentialSourceID());
}

TEST_F(ConnectionEditorLogicTest, TheIndexBuiltOnAWorkerForEachPublishedProfileServesTheEditor) {
    open({gateway("other.example.com")});
    endpoints = std::make_unique<SavedEndpointsIndex>(*model);
    // Replaces the logic made by open() with one that uses the index. SaveNode is left empty, so
    // nothing is recorded in calls here.
    logic = std::make_unique<ConnectionEditorLogic>(*model, false, std::nullopt, nullptr,
                                                    ConnectionEditorLogic::SaveNode(), endpoints.get());
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) { d.host = "VPN.example.com"; });
    EXPECT_TRUE(logic->credentialCandidates().empty());

    // Saving publishes a new node list, indexed on a worker: the pin trust and the candidates
    // of the open editor wait for that index.
    const NodeProfile saved = gateway("vpn.example.com", pinA);
    // Saved through the model directly while the editor stays open, so the editor can learn of the
    // node only from the published list.
    test::waitFor(model->saveNode(saved, std::string("gw-secret"), std::nullopt, std::nullopt));
    edit([](ConnectionDraft& d) { d.serverPin = pinA; });
    EXPECT_EQ(logic->trustedPin(), pinA);
    const auto candidates = logic->credentialCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0]->id, saved.id);
    EXPECT_EQ(endpoints->of(model->sharedNodes()), endpoints->of(model->sharedNodes()));
}

TEST_F(ConnectionEditorLogicTest, ChangingTheProtocolResetsTheState) {
    open({gateway("vpn.example.com", pinA)});
    logic->changeProtocol(ProxyKind::fortinet);
    edit([](ConnectionDraft& d) {
        d.host = "vpn.example.com";
        d.serverPin = pinA;
    });
    logic->setPassword("pw");
    logic->choosePort("custom");
    // Password, port mode and error are all given values first, so the checks after the switch
    // cannot pass on initial state.
    logic->setError("old");
    logic->changeProtocol(ProxyKind::trojan);
    EXPECT_EQ(logic->password(), "");
    EXPECT_FALSE(logic->trustedPin());
    EXPECT_FALSE(logic->pinGateway());
    EXPECT_FALSE(logic->customPort());
    EXPECT_FALSE(logic->error());
}

TEST_F(ConnectionEditorLogicTest, ApplyingASavedNodeOrTemplate) {
    const NodeProfile saved = gateway("vpn.example.com", pinA);
    open({saved});
    logic->setPassword("pw");
    // The applied node stores the pin itself, so trust and pin gateway are set without a
    // confirmation. The password typed before is dropped.
    logic->apply(saved);
    EXPECT_EQ(logic->draft().host, "vpn.example.com");
    EXPECT_EQ(logic->trustedPin(), pinA);
    EXPECT_EQ(logic->pinGateway(), EnterpriseGateway::parse("vpn.example.com"));
    EXPECT_EQ(logic->password(), "");

    ConnectionTemplate chosen;
    chosen.id = 3;
    chosen.name = "Team SOCKS";
    chosen.kind = ProxyKind::socks;
    chosen.host = "socks.example.com";
    chosen.port = 1080;
    // A template can ask for authentication but brings no user name here. The draft is therefore
    // switched on with an empty name, and the save stops at the user name gate.
    chosen.auth = true;
    logic->applyTemplate(chosen);
    EXPECT_EQ(logic->draft().kind, ProxyKind::socks);
    EXPECT_TRUE(logic->draft().authentication);
    EXPECT_EQ(logic->draft().username, "");
    EXPECT_EQ(saveError(), usernameText);
}

TEST_F(ConnectionEditorLogicTest, ARefusedSaveKeepsEverythingAndLockedDoesNotSave) {
    NodeProfile existing = makeNode(ProxyKind::trojan, "T");
    putSecret(existing.id, "s");
    open({existing}, existing);
    // The model refuses to save while the VPN is active. The editor's gates are passed first, so
    // this attempt counts as one call.
    model->setVpnActive(true);
    logic->setPassword("typed");
    EXPECT_EQ(saveError(), activeVPNMessage);
    EXPECT_EQ(logic->password(), "typed");
    EXPECT_EQ(dismissed, 0);
    // A locked editor stops before the save function is reached, so the count stays at the one
    // call from the refused attempt.
    logic->setLocked(true);
    EXPECT_FALSE(test::waitFor(logic->save()));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ConnectionEditorLogicTest, SubscriptionNodesAreMarked) {
    const NodeProfile node = makeNode(ProxyKind::trojan, "T");
    ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    // A node counts as managed when a subscription lists its identifier. The snapshot is stored
    // here by hand because open() fills in nodes only.
    snapshot.subscriptions = {SubscriptionProfile{Uuid::random(), "Sub", {node.id}, std::nullopt}};
    store(snapshot);
    model = makeModel();
    EXPECT_TRUE(ConnectionEditorLogic(*model, false, node).subscriptionManaged());
    EXPECT_FALSE(ConnectionEditorLogic(*model, false, std::nullopt).subscriptionManaged());
}

}  // namespace
}  // namespace tavorin::testing
