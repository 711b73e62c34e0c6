// Node import, hand-edited nodes, deletion and selection: the main paths, the refusals with
// their messages, and the keychain items after every failure.
#include <functional>

#include "AppModelFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Outcome = AppModel::ImportOutcome;

// Runs AppModel's node operations from start to end. A test puts a profile and its secrets in
// place, builds a model that loads them, waits for the returned task, then compares the model's
// snapshot with the stored file, the vault, the recorded events and the revision. Seeding comes
// before makeModel(), and breakStore() after it, so that loading succeeds and the later save is
// what fails. Secrets seeded with putSecret() do not count in keychain->writes, so a zero there
// speaks for the model alone.
class AppModelNodesTest : public AppModelTest {
   protected:
    // A stored profile with a Shadowsocks node "A" (secret "old secret"), selected, and its model.
    std::unique_ptr<AppModel> modelWithNode() {
        ProfileSnapshot snapshot;
        snapshot.nodes = {makeNode(ProxyKind::shadowsocks, "A")};
        snapshot.selectedID = snapshot.nodes[0].id;
        store(snapshot);
        putSecret(snapshot.nodes[0].id, "old secret");
        // The model comes last: the profile and the secret must be in place when it loads them.
        return makeModel();
    }
};

TEST_F(AppModelNodesTest, singleLinkIsImportedSavedAndSelected) {
    const auto model = makeModel();
    // Spaces and the newline around the link are dropped. The trailing newline does not turn it
    // into a batch either: the event below is the one for a single node.
    EXPECT_EQ(test::waitFor(model->importText("  " + ssLink + "\n")), Outcome::imported(1));
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    // A reference into the model's own snapshot, so no further change may be made while it is in
    // use.
    const NodeProfile& node = model->snapshot().nodes[0];
    EXPECT_EQ(node.name, "SS one");
    EXPECT_EQ(model->snapshot().selectedID, node.id);
    EXPECT_EQ(stored(), model->snapshot());
    EXPECT_EQ(secretOf(node.id), "ss-secret");
    EXPECT_EQ(events(), std::vector<std::string>{"已导入节点"});
    EXPECT_EQ(model->revision(), 1);
}

TEST_F(AppModelNodesTest, severalLinksAreOneBatchAndTheFirstBecomesTheSelection) {
    const auto model = makeModel();
    EXPECT_EQ(test::waitFor(model->importText(trojanLink + "\n" + socksLink)), Outcome::imported(2));
    const std::vector<NodeProfile>& nodes = model->snapshot().nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].name, "Trojan");
    EXPECT_EQ(nodes[1].name, "Socks");
    EXPECT_EQ(model->snapshot().selectedID, nodes[0].id);
    EXPECT_EQ(secretOf(nodes[0].id), "trojan-secret");
    EXPECT_EQ(secretOf(nodes[1].id), "");
    EXPECT_EQ(events(), std::vector<std::string>{"已批量导入节点"});
    // Two nodes and the new selection count as one change, because the batch is saved once.
    EXPECT_EQ(model->revision(), 1);
}

TEST_F(AppModelNodesTest, batchKeepsAnExistingSelection) {
    const auto model = modelWithNode();
    // Copied before the import, since the snapshot is about to change. The dereference relies on
    // modelWithNode() having selected its node.
    const Uuid selected = *model->snapshot().selectedID;
    test::waitFor(model->importText(trojanLink + "\n" + socksLink));
    EXPECT_EQ(model->snapshot().nodes.size(), 3u);
    EXPECT_EQ(model->snapshot().selectedID, selected);
}

TEST_F(AppModelNodesTest, httpsAddressIsHandedBackUnsavedEvenWithTheTunnelActive) {
    const auto model = makeModel();
    // An active tunnel makes a node import fail, so getting an outcome here shows that the address
    // is recognised ahead of that check.
    model->setVpnActive(true);
    EXPECT_EQ(test::waitFor(model->importText(" https://sub.example.com/list?token=abc \n")),
              Outcome::subscription("https://sub.example.com/list?token=abc"));
    EXPECT_FALSE(fs::exists(storeURL));
    EXPECT_TRUE(vaultEntries().empty());
    EXPECT_EQ(keychain->writes, 0);
}

// The exception type tells which importer received the text: ClientCoreError comes from the link
// importer, SubscriptionError from the one for subscription content. Neither may leave a file or a
// vault entry behind.
TEST_F(AppModelNodesTest, inputsThatAreNoSubscriptionAddressGoToTheImporters) {
    const auto model = makeModel();
    // Capitals in the scheme: not an address, so the link importer sees it and refuses.
    EXPECT_THROW(test::waitFor(model->importText("HTTPS://sub.example.com/list")), ClientCoreError);
    // One line without "://" is subscription content; this one is none.
    EXPECT_THROW(test::waitFor(model->importText("bm90IGEgbGlzdA")), SubscriptionError);
    EXPECT_FALSE(fs::exists(storeURL));
    EXPECT_TRUE(vaultEntries().empty());
}

TEST_F(AppModelNodesTest, importRefusesBeforeAnyKeychainWrite) {
    const auto model = makeModel();
    model->setVpnActive(true);
    // Single links and batches are both tried, as each has to check the tunnel before it stores
    // any secret.
    expectFailure<AppError>([&] { test::waitFor(model->importText(ssLink)); }, activeVPNMessage);
    expectFailure<AppError>([&] { test::waitFor(model->importText(ssLink + "\n" + socksLink)); },
                            activeVPNMessage);
    // With the tunnel still active the next import would be refused for that reason, and the
    // malformed link would prove nothing.
    model->setVpnActive(false);
    EXPECT_THROW(test::waitFor(model->importText("ss://nonsense")), ClientCoreError);
    // The counter runs over the whole test, so this covers all three refused imports.
    EXPECT_EQ(keychain->writes, 0);
    EXPECT_FALSE(fs::exists(storeURL));
}

TEST_F(AppModelNodesTest, importIntoAnAllNodesGroupKeepsItSelectedExceptForAGateway) {
    const auto model = makeModel();
    test::waitFor(model->importText(socksLink));
    // Creates the group and selects it, which is why the group's identifier is what the next
    // import must leave selected.
    test::waitFor(model->selectFastest());
    const Uuid fastest = model->snapshot().groups.at(0).id;
    test::waitFor(model->importText(trojanLink));
    EXPECT_EQ(model->snapshot().selectedID, fastest);
    // A gateway takes the selection even from the group. New nodes are appended, so back() is the
    // one just imported.
    test::waitFor(model->importText(gatewayLink));
    EXPECT_EQ(model->snapshot().selectedID, model->snapshot().nodes.back().id);
    EXPECT_EQ(model->snapshot().nodes.back().kind, ProxyKind::fortinet);
    EXPECT_EQ(secretOf(model->snapshot().nodes.back().id), "gw-secret");
}

TEST_F(AppModelNodesTest, failedKeychainWriteInABatchRemovesEveryItemOfTheCall) {
    const auto model = makeModel();
    keychain->failingWrite = 1;  // the one write that holds both nodes' secrets
    expectFailure<StorageError>([&] { test::waitFor(model->importText(trojanLink + "\n" + socksLink)); },
                                keychainMessage);
    EXPECT_TRUE(vaultEntries().empty());
    EXPECT_FALSE(fs::exists(storeURL));
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelNodesTest, failedSaveAfterImportRemovesTheNewItems) {
    // Starting with a stored node separates a correct undo from one that clears too much: the new
    // items must go while "old secret" stays.
    const auto model = modelWithNode();
    const ProfileSnapshot before = model->snapshot();
    breakStore(*model);
    // The secrets are written before the profile, so when the profile cannot be saved they are
    // already in the vault and have to be taken out again. Both the single and the batch path do
    // this.
    EXPECT_THROW(test::waitFor(model->importText(trojanLink)), fs::filesystem_error);
    EXPECT_THROW(test::waitFor(model->importText(trojanLink + "\n" + socksLink)), fs::filesystem_error);
    EXPECT_EQ(vaultEntries().size(), 1u);
    EXPECT_EQ(secretOf(before.nodes[0].id), "old secret");
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelNodesTest, newNodeIsSavedWithItsPasswordAndSelected) {
    const auto model = makeModel();
    const NodeProfile node = makeNode(ProxyKind::shadowsocks, "手动");
    // After the node come the typed password, the identifier of the node being replaced and the
    // node whose stored secret is to be used. With no identifier to replace, the node is added as
    // new.
    test::waitFor(model->saveNode(node, std::string("typed"), std::nullopt, std::nullopt));
    EXPECT_EQ(model->snapshot().nodes, std::vector<NodeProfile>{node});
    EXPECT_EQ(model->snapshot().selectedID, node.id);
    EXPECT_EQ(secretOf(node.id), "typed");
    EXPECT_EQ(events(), std::vector<std::string>{"已保存连接配置"});
}

TEST_F(AppModelNodesTest, saveNodeRefusalsCarryTheirMessagesAndWriteNothing) {
    const auto model = modelWithNode();
    const NodeProfile existing = model->snapshot().nodes[0];
    ProfileSnapshot withSubscription = model->snapshot();
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    subscription.name = "机场";
    withSubscription.subscriptions = {subscription};
    // The first model loaded the profile before the subscription was added, so a second one is
    // built to know the subscription's identifier.
    store(withSubscription);
    const auto reloaded = makeModel();

    NodeProfile clash = makeNode(ProxyKind::socks, "B");
    clash.id = subscription.id;
    NodeProfile otherKind = existing;
    otherKind.kind = ProxyKind::trojan;
    // The method and options of the old kind are replaced too, so that the absent password is what
    // remains to be refused.
    otherKind.method.reset();
    otherKind.options = ProtocolOptions(true);
    const NodeProfile fresh = makeNode(ProxyKind::socks, "C");
    const std::string pass = "pw";

    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"identifier of a subscription",
         [&] { test::waitFor(reloaded->saveNode(clash, pass, std::nullopt, std::nullopt)); },
         invalidProfileMessage},
        {"identifier of a node",
         [&] { test::waitFor(reloaded->saveNode(existing, pass, std::nullopt, std::nullopt)); },
         invalidProfileMessage},
        {"replacing another identifier",
         [&] { test::waitFor(reloaded->saveNode(fresh, pass, existing.id, std::nullopt)); },
         invalidProfileMessage},
        {"replacing a missing node",
         [&] { test::waitFor(reloaded->saveNode(fresh, pass, fresh.id, std::nullopt)); },
         invalidProfileMessage},
        {"kind changed without a password",
         [&] { test::waitFor(reloaded->saveNode(otherKind, std::nullopt, existing.id, std::nullopt)); },
         invalidProfileMessage},
        {"password and credential source",
         [&] { test::waitFor(reloaded->saveNode(fresh, pass, std::nullopt, existing.id)); },
         invalidProfileMessage},
        {"unknown credential source",
         [&] { test::waitFor(reloaded->saveNode(fresh, std::nullopt, std::nullopt, Uuid::random())); },
         invalidProfileMessage},
        {"new node without any secret",
         [&] { test::waitFor(reloaded->saveNode(fresh, std::nullopt, std::nullopt, std::nullopt)); },
         keychainMessage},
    };
    // The cases share one model, which works because a refused call changes nothing. They fail
    // with different error types, so the common base is caught and the message compared;
    // ADD_FAILURE lets the remaining cases run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const clientcore::Error& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    EXPECT_EQ(keychain->writes, 0);
    EXPECT_EQ(reloaded->snapshot(), withSubscription);
    EXPECT_EQ(reloaded->revision(), 0);
}

TEST_F(AppModelNodesTest, saveNodeRefusesWithoutStoreWithTheTunnelOrDuringARefresh) {
    const auto model = modelWithNode();
    const NodeProfile fresh = makeNode(ProxyKind::socks, "C");
    model->setVpnActive(true);
    expectFailure<AppError>(
        [&] { test::waitFor(model->saveNode(fresh, std::string("pw"), std::nullopt, std::nullopt)); },
        activeVPNMessage);
    // Cleared so that the second refusal comes from the running refresh and not from the tunnel
    // again.
    model->setVpnActive(false);
    AppModelTestProbe::startRefresh(*model, Uuid::random(), CancellationToken());
    expectFailure<SubscriptionError>(
        [&] { test::waitFor(model->saveNode(fresh, std::string("pw"), std::nullopt, std::nullopt)); },
        staleUpdateMessage);
    EXPECT_EQ(keychain->writes, 0);
}

TEST_F(AppModelNodesTest, editingWithoutAPasswordKeepsTheStoredSecretPositionSelectionAndUpstream) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::shadowsocks, "A"), makeNode(ProxyKind::shadowsocks, "B")};
    snapshot.nodes[1].via = snapshot.nodes[0].id;
    snapshot.selectedID = snapshot.nodes[0].id;
    store(snapshot);
    putSecret(snapshot.nodes[1].id, "kept");
    const auto model = makeModel();

    NodeProfile edited = snapshot.nodes[1];
    edited.name = "B2";
    // The edit drops the upstream, yet the saved node must still have A as its via: on a
    // replacement that field is taken from the stored node, not from the edited one.
    edited.via.reset();
    test::waitFor(model->saveNode(edited, std::nullopt, edited.id, std::nullopt));

    // The secret is kept by leaving its item alone, not by reading it and writing it back.
    EXPECT_EQ(keychain->writes, 0);
    EXPECT_EQ(secretOf(edited.id), "kept");
    ASSERT_EQ(model->snapshot().nodes.size(), 2u);
    EXPECT_EQ(model->snapshot().nodes[1].name, "B2");
    EXPECT_EQ(model->snapshot().nodes[1].via, snapshot.nodes[0].id);
    EXPECT_EQ(model->snapshot().selectedID, snapshot.nodes[0].id);
}

TEST_F(AppModelNodesTest, gatewayEditWithoutPasswordNeedsCompatibleCredentials) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::fortinet, "Office")};
    snapshot.selectedID = snapshot.nodes[0].id;
    store(snapshot);
    putSecret(snapshot.nodes[0].id, "gw");
    const auto model = makeModel();
    NodeProfile moved = snapshot.nodes[0];
    // Only the host differs. A gateway's stored password is not carried over to another host, so
    // the same edit is refused without a password and accepted with one.
    moved.host = "other.example.com";
    expectFailure<ClientCoreError>(
        [&] { test::waitFor(model->saveNode(moved, std::nullopt, moved.id, std::nullopt)); },
        invalidProfileMessage);
    test::waitFor(model->saveNode(moved, std::string("new gw"), moved.id, std::nullopt));
    EXPECT_EQ(secretOf(moved.id), "new gw");
}

TEST_F(AppModelNodesTest, credentialSourceLendsItsStoredSecret) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::fortinet, "Office")};
    store(snapshot);
    putSecret(snapshot.nodes[0].id, "shared gw");
    const auto model = makeModel();
    NodeProfile second = makeNode(ProxyKind::fortinet, "Office 2");
    // The new node gets its own item holding the source's secret, stored under its own identifier.
    test::waitFor(model->saveNode(second, std::nullopt, std::nullopt, snapshot.nodes[0].id));
    EXPECT_EQ(secretOf(second.id), "shared gw");
}

TEST_F(AppModelNodesTest, failedSaveRestoresThePreviousSecret) {
    const auto model = modelWithNode();
    const NodeProfile node = model->snapshot().nodes[0];
    breakStore(*model);
    // The item goes from "old secret" to "new secret", the profile save throws, and the old value
    // is written back before the error reaches the caller.
    EXPECT_THROW(test::waitFor(model->saveNode(node, std::string("new secret"), node.id, std::nullopt)),
                 fs::filesystem_error);
    EXPECT_EQ(secretOf(node.id), "old secret");
    EXPECT_TRUE(events().empty());

    const NodeProfile fresh = makeNode(ProxyKind::shadowsocks, "C");
    EXPECT_THROW(test::waitFor(model->saveNode(fresh, std::string("pw"), std::nullopt, std::nullopt)),
                 fs::filesystem_error);
    // A new node has no earlier secret to restore, so undoing means removing its item; nullopt
    // stands for no item at all.
    EXPECT_EQ(secretOf(fresh.id), std::nullopt);
}

TEST_F(AppModelNodesTest, failedWriteBackIsReportedInsteadOfTheSaveError) {
    const auto model = modelWithNode();
    const NodeProfile node = model->snapshot().nodes[0];
    breakStore(*model);
    // Write 1 stores "new secret" and succeeds, the profile save fails, and write 2 should restore
    // "old secret". The caller gets the keychain error, since the vault no longer matches the
    // profile.
    keychain->failingWrite = 2;  // the write-back
    expectFailure<StorageError>(
        [&] { test::waitFor(model->saveNode(node, std::string("new secret"), node.id, std::nullopt)); },
        keychainMessage);
}

// The previous secret could not be read: a failed save must not delete the item, or the
// node still in the profile would be left without any secret.
TEST_F(AppModelNodesTest, failedSaveKeepsTheItemWhenThePreviousSecretWasUnreadable) {
    const auto model = modelWithNode();
    const NodeProfile node = model->snapshot().nodes[0];
    breakStore(*model);
    // With the item gone, the save finds no previous secret, as for a new node. The difference is
    // that this node replaces one in the profile, so the item written by the failed save stays.
    eraseSecret(node.id);
    EXPECT_THROW(test::waitFor(model->saveNode(node, std::string("new secret"), node.id, std::nullopt)),
                 fs::filesystem_error);
    EXPECT_EQ(secretOf(node.id), "new secret");
}

TEST_F(AppModelNodesTest, deletingTheSelectedNodeMovesTheSelectionAndRemovesItsItems) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::socks, "A"), makeNode(ProxyKind::socks, "B"),
                      makeNode(ProxyKind::socks, "C")};
    snapshot.selectedID = snapshot.nodes[0].id;
    store(snapshot);
    for (const NodeProfile& node : snapshot.nodes) putSecret(node.id, node.name);
    // Node A now has two items, making four in all. Deleting A and C must remove three of them and
    // leave B's.
    putSecret(snapshot.nodes[0].id, "plugin", SharedStorage::SecretKind::pluginSecret);
    const auto model = makeModel();

    // Positions refer to the list before the deletion, so 0 and 2 are A and C. Position 7 is past
    // the end and is skipped without an error.
    test::waitFor(model->deleteNodes({0, 2, 7}));
    EXPECT_EQ(model->error(), std::nullopt);
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    EXPECT_EQ(model->snapshot().selectedID, snapshot.nodes[1].id);
    EXPECT_EQ(stored(), model->snapshot());
    EXPECT_EQ(vaultEntries().size(), 1u);
    EXPECT_EQ(secretOf(snapshot.nodes[1].id), "B");
    EXPECT_TRUE(events().empty());

    // No position is valid, so nothing is saved and the revision stays at 1 from the first
    // deletion.
    test::waitFor(model->deleteNodes({5}));
    EXPECT_EQ(model->revision(), 1);
}

TEST_F(AppModelNodesTest, deletingWithTheTunnelActiveKeepsEverything) {
    const auto model = modelWithNode();
    const ProfileSnapshot before = model->snapshot();
    model->setVpnActive(true);
    // Unlike saveNode(), a refused deletion does not throw: the task completes and the failure is
    // found in error().
    test::waitFor(model->deleteNodes({0}));
    EXPECT_EQ(model->error(), "删除节点失败，配置未变更。");
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_EQ(secretOf(before.nodes[0].id), "old secret");
}

TEST_F(AppModelNodesTest, selectSavesTheChoiceOrReportsItsFailure) {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::socks, "A"), makeNode(ProxyKind::socks, "B")};
    store(snapshot);
    const auto model = makeModel();
    test::waitFor(model->select(snapshot.nodes[1]));
    EXPECT_EQ(stored().selectedID, snapshot.nodes[1].id);
    EXPECT_EQ(model->error(), std::nullopt);

    // This node's identifier is not in the profile. The task still completes normally, the message
    // goes to error(), and B stays selected.
    test::waitFor(model->select(makeNode(ProxyKind::socks, "not in the profile")));
    EXPECT_EQ(model->error(), "保存节点选择失败。");
    EXPECT_EQ(model->snapshot().selectedID, snapshot.nodes[1].id);
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace tavorin::testing
