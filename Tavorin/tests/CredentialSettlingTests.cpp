// The model's start settles the credentials with the profile it read: a vault kept aside is
// said once, by the start that found it; a profile read from elsewhere leaves the shared
// vault alone; an edit's journal leaves the vault with the write after its save.
#include <gtest/gtest.h>

#include "AppModelFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

class CredentialSettlingTest : public AppModelTest {
   protected:
    NodeProfile storeNodeWithSecret() {
        ProfileSnapshot snapshot;
        snapshot.nodes = {makeNode(ProxyKind::shadowsocks, "A")};
        store(snapshot);
        putSecret(snapshot.nodes[0].id, "old secret");
        directVaults.clear();
        return snapshot.nodes[0];
    }
    std::vector<std::string> journalNames() const {
        std::vector<std::string> names;
        for (const auto& [name, value] : vaultEntries())
            if (name.starts_with("journal/")) names.push_back(name);
        return names;
    }
};

TEST_F(CredentialSettlingTest, aVaultKeptAsideAtTheStartIsSaidOnceWithItsNewName) {
    const NodeProfile node = storeNodeWithSecret();
    std::ofstream(vaultFile(), std::ios::binary | std::ios::trunc) << "not a vault";

    const auto model = makeModel();
    ASSERT_TRUE(model->error().has_value());
    const std::string prefix = "节点凭据文件无法打开，已另存为 ";
    ASSERT_TRUE(model->error()->starts_with(prefix)) << *model->error();
    const std::string rest = model->error()->substr(prefix.size());
    const std::string suffix = "。请重新导入节点。";
    ASSERT_TRUE(rest.ends_with(suffix)) << rest;
    const std::string asideName = rest.substr(0, rest.size() - suffix.size());
    EXPECT_TRUE(asideName.starts_with(vaultFile().filename().string() + ".damaged-")) << asideName;
    EXPECT_EQ(readFile(root / "shared" / asideName), "not a vault");

    SharedStorage::setKeychain(keychain);  // a process started anew
    EXPECT_EQ(makeModel()->error(), std::nullopt);
    expectFailure<StorageError>([&] { Credentials::openShared()->secret(node.id); }, keychainMessage);
}

TEST_F(CredentialSettlingTest, aProfileReadFromElsewhereLeavesTheSharedVaultAlone) {
    const NodeProfile node = storeNodeWithSecret();
    const fs::path elsewhere = root / "elsewhere" / "profiles.json";
    fs::create_directories(elsewhere.parent_path());
    ProfileStore(elsewhere).save(ProfileSnapshot::empty());
    const int writes = keychain->writes;
    const AppModel model(elsewhere);
    EXPECT_EQ(secretOf(node.id), "old secret");
    EXPECT_EQ(keychain->writes, writes);

    // The profile beside the vault sweeps what it does not list.
    const Uuid unlisted = Uuid::random();
    putSecret(unlisted, "orphan");
    directVaults.clear();
    makeModel();
    EXPECT_EQ(secretOf(unlisted), std::nullopt);
    EXPECT_EQ(secretOf(node.id), "old secret");
}

TEST_F(CredentialSettlingTest, anEditsJournalIsGoneOnceItsProfileIsSaved) {
    NodeProfile node = storeNodeWithSecret();
    const auto model = makeModel();
    const int writes = keychain->writes;
    node.port = 8443;
    test::waitFor(model->saveNode(node, std::string("new secret"), node.id, std::nullopt));
    EXPECT_EQ(secretOf(node.id), "new secret");
    EXPECT_TRUE(journalNames().empty());
    EXPECT_EQ(keychain->writes, writes + 2);  // the secret with its journal, then without

    // An edit that keeps the secret writes none.
    node.port = 8444;
    test::waitFor(model->saveNode(node, std::nullopt, node.id, std::nullopt));
    EXPECT_EQ(keychain->writes, writes + 2);
}

}  // namespace
}  // namespace tavorin::testing
