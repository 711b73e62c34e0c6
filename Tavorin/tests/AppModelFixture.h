#pragma once
// A model on a temporary shared directory, an in-memory keychain whose reads can be made to
// fail, vault writes that can be counted and refused, in-memory preferences and plain launch
// arguments; plus share links, nodes and readers of the file, the event log and the vault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../ClientCore/tests/ValidNodes.h"
#include "FileBytes.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AppModel.h"
#include "State/CredentialVault.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/CredentialVaultFile.h"

namespace tavorin {

// Reaches the model's update state, which only a subscription refresh sets otherwise.
class AppModelTestProbe {
   public:
    static void startRefresh(AppModel& model, const clientcore::Uuid& id, const CancellationToken& token) {
        model.subscriptionTask_ = AppModel::SubscriptionTask{token};
        model.setUpdatingSubscriptionID(id);
        model.setUpdatingQuietly(true);
    }
    static bool hasSubscriptionTask(const AppModel& model) { return model.subscriptionTask_.has_value(); }
    static void takeProfileAsWritten(AppModel& model) {
        model.profileIdentity_ = Credentials::identify(model.store_->url());
    }
};

namespace testing {

namespace fs = std::filesystem;
using namespace clientcore;

// Items kept in memory (the vault's key among them), and the writes of the vault's file
// counted; one write can be made to fail, and every keychain read.
class ScriptedKeychain final : public Keychain {
   public:
    ReadResult get(const KeychainItem& item) override {
        if (failReads) return {};
        const auto found = items.find(item);
        if (found == items.end()) return {Status::notFound, {}};
        return {Status::ok, found->second};
    }
    Status set(const KeychainItem& item, std::string_view secret) override {
        items.insert_or_assign(item, std::string(secret));
        return Status::ok;
    }
    Status remove(const KeychainItem& item) override {
        return items.erase(item) == 0 ? Status::notFound : Status::ok;
    }
    // Every item in one page.
    Listing list(std::string_view service, const Page&) override {
        if (failReads) return {};
        Listing listing{Status::ok, {}, {}};
        for (const auto& [item, secret] : items)
            if (item.service == service) listing.items.emplace_back(item, secret);
        return listing;
    }

    // Puts the vault's file in place for SharedStorage while the fixture runs.
    std::error_code writeVault(const fs::path& file, std::string_view sealed) {
        ++writes;
        if (failingWrite && writes == *failingWrite) return std::make_error_code(std::errc::io_error);
        return CredentialVault::writeDurably(file, sealed);
    }

    std::map<KeychainItem, std::string> items;
    int writes = 0;                   // of the vault's file, by SharedStorage
    std::optional<int> failingWrite;  // 1-based count of the write that fails
    bool failReads = false;
};

inline const std::string unavailableMessage = "共享存储不可用，请检查 App Group 签名配置。";
inline const std::string keychainMessage = "无法访问节点凭据，请检查 Keychain 权限或重新导入节点。";
inline const std::string activeVPNMessage = "请先断开 VPN 再修改配置。";
inline const std::string emptyGroupMessage = "代理组至少需要一个可用节点，请检查成员和筛选关键字。";
inline const std::string invalidProfileMessage = "节点配置无效。";
inline const std::string invalidSnapshotMessage = "已保存的配置数据或选择无效。";
inline const std::string staleUpdateMessage = "订阅已发生变化，请重新更新。";
inline const std::string loadFailureMessage = "读取配置失败，原有文件已保留。请恢复配置文件后重新打开应用。";
inline const std::string runAsRootMessage =
    "Pellux 以桌面用户的身份运行，不能以 root 运行。请以你自己的用户重新打开 Pellux。";

inline const std::string ssLink = "ss://aes-256-gcm:ss-secret@203.0.113.10:8388#SS%20one";
inline const std::string trojanLink = "trojan://trojan-secret@203.0.113.11:443#Trojan";
inline const std::string socksLink = "socks5://203.0.113.12:1080#Socks";
inline const std::string gatewayLink = "fortinet://alice:gw-secret@vpn.example.com:443#Office";

using clientcore::testing::makeNode;

// Points XDG_DATA_HOME (the parent of the real shared directory) at `path` while alive, and
// drops any directory override, so the code under test looks for the per-user directory.
class ScopedDataHome {
   public:
    explicit ScopedDataHome(const fs::path& path) {
        if (const char* value = std::getenv("XDG_DATA_HOME")) saved_ = value;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
        SharedStorage::directoryOverride.reset();
    }
    ~ScopedDataHome() {
        if (saved_) {
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

   private:
    std::optional<std::string> saved_;
};

// Asserts that `action` throws an error of type E whose message is `message`.
template <typename E, typename Action>
void expectFailure(Action&& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error; expected " << message;
    } catch (const E& error) {
        EXPECT_EQ(error.message(), message);
    }
}

class AppModelTest : public ::testing::Test {
   protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pellux-appmodel-" + Uuid::random().text());
        fs::create_directories(root / "shared");
        fs::permissions(root / "shared", fs::perms::owner_all);
        SharedStorage::directoryOverride = root / "shared";
        keychain = std::make_shared<ScriptedKeychain>();
        SharedStorage::setKeychain(keychain);
        vaultWriter = std::make_shared<CredentialVault::Writer>(
            [keychain = keychain](const fs::path& file, std::string_view sealed) {
                return keychain->writeVault(file, sealed);
            });
        // Through the slot: a test replaces the writer of the owners already open.
        Credentials::setVaultWriter([slot = vaultWriter](const fs::path& file, std::string_view sealed) {
            return (*slot)(file, sealed);
        });
        preferences = std::make_shared<InMemoryPreferences>();
        Preferences::setStandard(preferences);
        LaunchArguments::setOverride(LaunchArguments({"tavorin"}));
        storeURL = root / "shared" / "profiles.json";
    }

    void TearDown() override {
        LaunchArguments::setOverride(std::nullopt);
        Preferences::setStandard(nullptr);
        directVaults.clear();
        Credentials::setVaultWriter(nullptr);
        SharedStorage::setKeychain(nullptr);
        SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(storeURL); }

    void store(const ProfileSnapshot& snapshot) { ProfileStore(storeURL).save(snapshot); }
    ProfileSnapshot stored() const { return ProfileStore(storeURL).load(); }
    std::string fileBytes() const { return readFile(storeURL); }
    // Every later save fails: the document's place is taken by a directory.
    // The model takes the directory for the profile it last wrote, so that its next save
    // fails at the write instead of at reading the profile again.
    void breakStore(AppModel& model) {
        fs::remove(storeURL);
        fs::create_directory(storeURL);
        AppModelTestProbe::takeProfileAsWritten(model);
    }

    // The messages of the event log, without their time stamps.
    std::vector<std::string> events() const {
        std::vector<std::string> messages;
        std::istringstream lines(readFile(root / "shared" / "events.log"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t gap = line.find("  ");
            messages.push_back(gap == std::string::npos ? line : line.substr(gap + 2));
        }
        return messages;
    }

    fs::path vaultFile(std::string_view service = SharedStorage::credentialsService) const {
        return root / "shared" / SharedStorage::detail::vaultFileName(service);
    }
    // The secrets in the vault's file as it is on disk, opened with the key in the keychain.
    clientcore::vault::Entries vaultEntries(
        std::string_view service = SharedStorage::credentialsService) const {
        const clientcore::files::ReadResult read =
            clientcore::files::readNoFollow(vaultFile(service), 64 << 20);
        if (read.status == clientcore::files::ReadStatus::missing) return {};
        const auto key = keychain->items.find(SharedStorage::detail::vaultKeyItem(service));
        if (key == keychain->items.end()) {
            ADD_FAILURE() << "a vault without its key";
            return {};
        }
        clientcore::vault::Opened opened =
            clientcore::vault::open(read.data, *clientcore::vault::Key::fromText(key->second));
        EXPECT_EQ(opened.status, clientcore::vault::OpenStatus::ok);
        return std::move(opened.entries);
    }
    std::optional<std::string> secretOf(
        const Uuid& id, SharedStorage::SecretKind kind = SharedStorage::SecretKind::secret) const {
        const clientcore::vault::Entries entries = vaultEntries();
        const auto found = entries.find(SharedStorage::detail::entryName(id, kind));
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }
    // Changes the vault as another process would: SharedStorage reads the file again, and
    // these writes are not counted.
    void changeVault(const std::function<void(SharedStorage::CredentialChanges&)>& change,
                     std::string_view service = SharedStorage::credentialsService) {
        std::unique_ptr<CredentialVault>& vault = directVaults[std::string(service)];
        if (!vault)
            vault = std::make_unique<CredentialVault>(
                CredentialVault::Place{vaultFile(service), SharedStorage::detail::vaultKeyItem(service)},
                keychain);
        SharedStorage::CredentialChanges changes;
        change(changes);
        vault->apply(changes);
    }
    void putSecret(const Uuid& id, const std::string& secret,
                   SharedStorage::SecretKind kind = SharedStorage::SecretKind::secret,
                   std::string_view service = SharedStorage::credentialsService) {
        changeVault([&](SharedStorage::CredentialChanges& changes) { changes.save(secret, id, kind); },
                    service);
    }
    void eraseSecret(const Uuid& id, SharedStorage::SecretKind kind = SharedStorage::SecretKind::secret) {
        changeVault([&](SharedStorage::CredentialChanges& changes) { changes.erase(id, kind); });
    }
    // Every keychain read fails from now on, or works again; the vault's key held in memory is
    // forgotten, as in a process started anew.
    void failKeychainReads(bool failing) {
        keychain->failReads = failing;
        SharedStorage::setKeychain(keychain);
    }

    fs::path root;
    fs::path storeURL;
    std::shared_ptr<ScriptedKeychain> keychain;
    std::shared_ptr<CredentialVault::Writer> vaultWriter;
    std::shared_ptr<InMemoryPreferences> preferences;
    std::map<std::string, std::unique_ptr<CredentialVault>> directVaults;
};

}  // namespace testing
}  // namespace tavorin
