/*
 * Checks the start option, the JSON text that hands node secrets to the tunnel: which nodes it
 * covers, in what order, and what its reader accepts. Tests put secrets into an in-memory keychain
 * through Credentials and nodes into a profile snapshot, then build the option from the snapshot's
 * selection and decode it again. The selection must be set before the option is built, and every
 * node it needs must have a stored secret.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Keychain.h"
#include "Records/TunnelSecrets.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "clientcore/Errors.h"
#include "support/ScratchSharedDirectory.h"

namespace tavorin {
namespace {

using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::ProxyGroup;
using clientcore::ProxyKind;
using clientcore::Uuid;
using TunnelHandoff::Secrets;

// Gives a node with a random id and no secret; `via` holds the id of the node it is reached
// through.
NodeProfile node(std::string name, std::optional<Uuid> via = std::nullopt) {
    NodeProfile made;
    made.id = Uuid::random();
    made.name = std::move(name);
    made.kind = ProxyKind::trojan;
    made.host = "203.0.113.7";
    made.port = 443;
    made.via = via;
    return made;
}

// Keeps the map's own order, so comparing the result checks the order as well as the content.
std::vector<std::pair<Uuid, std::string>> pairs(const clientcore::UuidMap<std::string>& map) {
    return map.entries();
}

class TunnelHandoffTest : public ::testing::Test {
   protected:
    // The keychain is set for the whole process, so TearDown has to take it out again or the next
    // test would inherit it.
    void SetUp() override { SharedStorage::setKeychain(keychain); }
    void TearDown() override { SharedStorage::setKeychain(nullptr); }

    // Fills both places an option is built from: the secret goes to the credentials, the node to
    // the snapshot. A test that wants a node without a secret adds it to the snapshot directly.
    void store(const NodeProfile& profile, const std::string& secret) {
        Credentials::openShared()->saveSecret(secret, profile.id, SharedStorage::SecretKind::secret);
        snapshot.nodes.push_back(profile);
    }

    Secrets handoff() const {
        const std::optional<Secrets> read = Secrets::decode(Credentials::openShared()->startOption(snapshot));
        // ASSERT_TRUE cannot be used in a function that returns a value, so an undecodable option
        // is recorded as a failure and empty maps are returned.
        EXPECT_TRUE(read);
        return read.value_or(Secrets{});
    }

    test::ScratchSharedDirectory shared;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ProfileSnapshot snapshot;
};

TEST_F(TunnelHandoffTest, ASingleNodeWithoutPluginGivesOnePairAndAnEmptyPluginArray) {
    const NodeProfile only = node("only");
    store(only, "pw");
    store(node("other"), "never sent");
    snapshot.selectedID = only.id;
    // Only the selected node's secret is included. The empty plugin array is still written,
    // because the reader refuses a text without that key.
    EXPECT_EQ(Credentials::openShared()->startOption(snapshot),
              R"({"secrets":[")" + only.id.text() + R"(","pw"],"pluginSecrets":[]})");
}

TEST_F(TunnelHandoffTest, AGroupSharingOneUpstreamSendsEachNeededNodeOnceInFirstSeenOrder) {
    const NodeProfile upstream = node("upstream");
    const NodeProfile a = node("a", upstream.id);
    const NodeProfile b = node("b", upstream.id);
    const NodeProfile c = node("c", upstream.id);
    const NodeProfile outsider = node("outsider");
    // Stored in another order than the expected one, so the result can only follow the walk
    // through the group: a, its upstream, b, c. For b and c the upstream has already been sent and
    // is skipped.
    store(a, "secret-a");
    store(b, "secret-b");
    store(upstream, "secret-up");
    store(c, "secret-c");
    store(outsider, "secret-out");
    Credentials::openShared()->saveSecret("kcp-key", b.id, SharedStorage::SecretKind::pluginSecret);
    Credentials::openShared()->saveSecret("kcp-out", outsider.id, SharedStorage::SecretKind::pluginSecret);
    ProxyGroup group;
    group.id = Uuid::random();
    group.name = "g";
    group.nodeIDs = {a.id, b.id, c.id};
    snapshot.groups.push_back(group);
    snapshot.selectedID = group.id;

    const Secrets secrets = handoff();
    EXPECT_EQ(pairs(secrets.secrets),
              (std::vector<std::pair<Uuid, std::string>>{
                  {a.id, "secret-a"}, {upstream.id, "secret-up"}, {b.id, "secret-b"}, {c.id, "secret-c"}}));
    // Nodes without a plugin secret are left out without an error, unlike nodes that lack their
    // main secret.
    EXPECT_EQ(pairs(secrets.pluginSecrets), (std::vector<std::pair<Uuid, std::string>>{{b.id, "kcp-key"}}));
}

TEST_F(TunnelHandoffTest, OneMissingSecretFailsTheWholeOptionWithTheKeychainError) {
    const NodeProfile a = node("a");
    const NodeProfile b = node("b");
    store(a, "secret-a");
    snapshot.nodes.push_back(b);  // no secret stored
    ProxyGroup group;
    group.id = Uuid::random();
    group.nodeIDs = {a.id, b.id};
    snapshot.groups.push_back(group);
    snapshot.selectedID = group.id;
    try {
        Credentials::openShared()->startOption(snapshot);
        // Reached only if nothing was thrown; it ends the test with a failure.
        FAIL() << "built an option without b's secret";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.errorCase(), StorageError::Case::keychain);
        EXPECT_EQ(error.message(), "无法访问节点凭据，请检查 Keychain 权限或重新导入节点。");
    }
    keychain->failing = true;
    SharedStorage::setKeychain(keychain);  // a process started anew: the key is asked for again
    // Selects a alone, whose secret is stored, so the error can come only from the refusing
    // keychain and not from b.
    snapshot.groups.clear();
    snapshot.selectedID = a.id;
    EXPECT_THROW(Credentials::openShared()->startOption(snapshot), StorageError) << "a keychain that refuses";
}

TEST_F(TunnelHandoffTest, NoUsableSelectionIsTheProfileError) {
    // A node with its secret exists, but selectedID is never set.
    store(node("a"), "secret-a");
    try {
        Credentials::openShared()->startOption(snapshot);
        FAIL() << "nothing is selected";
    } catch (const clientcore::ClientCoreError& error) {
        EXPECT_EQ(error.errorCase(), clientcore::ClientCoreError::Case::invalidProfile);
        EXPECT_EQ(error.message(), "节点配置无效。");
    }
}

TEST_F(TunnelHandoffTest, SecretsWithQuotesBackslashesSolidusAndCjkReachTheReaderUnchanged) {
    const NodeProfile only = node("only");
    // Mixes characters JSON must escape, such as quotes, backslashes and control characters, with
    // non-ASCII text that has to pass through as it is.
    const std::string tricky = "a\"b\\c/d 密码 \t\n\u00e9 😀";
    store(only, tricky);
    Credentials::openShared()->saveSecret("k/\"\\键", only.id, SharedStorage::SecretKind::pluginSecret);
    snapshot.selectedID = only.id;
    const std::string option = Credentials::openShared()->startOption(snapshot);
    EXPECT_EQ(option.find("c/d"), std::string::npos) << "the solidus is escaped";
    EXPECT_NE(option.find("c\\/d 密码"), std::string::npos) << "non-ASCII stays unescaped";
    const Secrets secrets = handoff();
    EXPECT_EQ(*secrets.secrets.find(only.id), tricky);
    EXPECT_EQ(*secrets.pluginSecrets.find(only.id), "k/\"\\键");
}

TEST(TunnelSecrets, TheReaderTakesEitherCaseAndRefusesMalformedMaps) {
    // The same id as the lower-case one in the text: both parse to one key, so two pairs leave one
    // entry.
    const std::string a = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const std::optional<Secrets> read = Secrets::decode(
        " {\"pluginSecrets\" : [], \"secrets\":[\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"old\",\"" + a +
        "\",\"new\"],\"x\":1}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->secrets.size(), 1u);
    EXPECT_EQ(*read->secrets.find(*Uuid::parse(a)), "new") << "the later pair wins";
    EXPECT_EQ(Secrets::decode(read->encode()), read);

    // In turn: an id without a secret, an id that is no UUID, an object in place of the array, a
    // number as a secret, a missing plugin key, a null one, and a top level that is no object.
    for (const std::string& bad : {
             std::string(R"({"secrets":[")") + a + R"("],"pluginSecrets":[]})",
             std::string(R"({"secrets":["node-1","pw"],"pluginSecrets":[]})"),
             std::string(R"({"secrets":{")") + a + R"(":"pw"},"pluginSecrets":[]})",
             std::string(R"({"secrets":[")") + a + R"(",7],"pluginSecrets":[]})",
             std::string(R"({"secrets":[]})"),
             std::string(R"({"secrets":[],"pluginSecrets":null})"),
             std::string(R"("secrets")"),
         })
        EXPECT_EQ(Secrets::decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tavorin
