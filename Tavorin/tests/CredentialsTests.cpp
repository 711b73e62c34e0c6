// The owner of the credentials: reads from what it published, never behind one of its writes,
// and what another process (another owner of the same vault) wrote is what the next read sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Keychain.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "clientcore/support/UniqueFd.h"
#include "support/ScratchSharedDirectory.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
using SharedStorage::SecretKind;

// A vault write that waits until the test lets it go.
struct HeldWrite {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool writing = false;

    CredentialVault::Writer writer() {
        return [this](const fs::path& file, std::string_view sealed) {
            std::unique_lock lock(mutex);
            writing = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !holding; });
            return CredentialVault::writeDurably(file, sealed);
        };
    }
    void hold() {
        const std::lock_guard lock(mutex);
        holding = true;
        writing = false;
    }
    void waitForWrite() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return writing; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex);
            holding = false;
        }
        changed.notify_all();
    }
};

class CredentialsTest : public ::testing::Test {
   protected:
    std::shared_ptr<Credentials> open(CredentialVault::Writer writer = CredentialVault::writeDurably) {
        Credentials::Setup setup;
        setup.place = CredentialVault::Place{shared.path() / "tavorin.credentials.vault",
                                             SharedStorage::detail::vaultKeyItem("tavorin.credentials")};
        setup.keychain = keychain;
        setup.writer = std::move(writer);
        return std::make_shared<Credentials>(std::move(setup));
    }

    test::ScratchSharedDirectory shared;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    const clientcore::Uuid id = clientcore::Uuid::random();
};

TEST_F(CredentialsTest, aReadDuringAWriteAnswersFromWhatWasPublished) {
    HeldWrite held;
    const auto owner = open(held.writer());
    owner->saveSecret("old", id, SecretKind::secret);

    held.hold();
    std::thread writing([&] { owner->saveSecret("new", id, SecretKind::secret); });
    held.waitForWrite();
    // The write is sealed and waits at its file: a read that waited for it would never end.
    EXPECT_EQ(owner->secret(id), "old");
    EXPECT_EQ(owner->pluginSecret(id), std::nullopt);
    held.release();
    writing.join();
    EXPECT_EQ(owner->secret(id), "new");
}

// True once another taker holds the turn, as a change does while it waits for readers.
bool turnTaken(const fs::path& directory) {
    const clientcore::UniqueFd probe(
        ::open((directory / "profiles.lock.turn").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (::flock(probe.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
        ::flock(probe.get(), LOCK_UN);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(CredentialsTest, aChangeWaitingForReadersKeepsNewReadersOut) {
    const auto reader = open();
    const auto changer = open();
    const auto laterReader = open();
    std::optional<Credentials::Lock> reading(reader->lock(Credentials::LockMode::shared));
    std::atomic<int> taken = 0;
    int changeTook = 0;
    int laterReadTook = 0;
    std::thread change([&] {
        const Credentials::Lock held = changer->lock(Credentials::LockMode::exclusive);
        changeTook = ++taken;
    });
    EXPECT_TRUE(turnTaken(shared.path())) << "the waiting change does not hold the turn";
    std::thread laterRead([&] {
        const Credentials::Lock held = laterReader->lock(Credentials::LockMode::shared);
        laterReadTook = ++taken;
    });
    reading.reset();
    change.join();
    laterRead.join();
    // Without the turn the later reader shares the first one's lock at once, and readers that
    // follow one another keep the change waiting.
    EXPECT_EQ(changeTook, 1);
    EXPECT_EQ(laterReadTook, 2);
}

TEST_F(CredentialsTest, whatAnotherOwnerWroteIsReadNext) {
    const auto window = open();
    const auto other = open();
    window->saveSecret("mine", id, SecretKind::secret);
    EXPECT_EQ(other->secret(id), "mine");

    other->saveSecret("theirs", id, SecretKind::secret);
    other->saveSecret("plugin", id, SecretKind::pluginSecret);
    EXPECT_EQ(window->secret(id), "theirs");
    EXPECT_EQ(window->nodeSecrets(std::vector{id}).front().pluginSecret, "plugin");
    other->deleteSecrets(id);
    EXPECT_THROW((void)window->secret(id), StorageError);
}

// Items of the earlier form, one per secret, over several pages: the owner moves them in on its
// own thread, a read of one not moved yet waits for them, and the vault on disk then holds
// every one (an owner whose keychain has only the key reads them all).
TEST_F(CredentialsTest, earlierItemsMoveInAndAReadOfOneNotMovedYetFindsIt) {
    std::vector<clientcore::Uuid> ids(700);
    for (clientcore::Uuid& each : ids) {
        each = clientcore::Uuid::random();
        keychain
            ->items[SharedStorage::detail::credentialItem(each, SecretKind::secret, "tavorin.credentials")] =
            "secret of " + each.text();
        keychain->items[SharedStorage::detail::credentialItem(
            each, SecretKind::pluginSecret, "tavorin.credentials")] = "plugin of " + each.text();
    }
    {
        const auto owner = open();
        EXPECT_EQ(owner->secret(ids.back()), "secret of " + ids.back().text());
        const std::vector<Credentials::NodeSecrets> secrets = owner->nodeSecrets(ids);
        ASSERT_EQ(secrets.size(), ids.size());
        EXPECT_EQ(secrets.front().pluginSecret, "plugin of " + ids.front().text());
    }
    const KeychainItem key = SharedStorage::detail::vaultKeyItem("tavorin.credentials");
    const std::string keyText = keychain->items.at(key);
    keychain->items.clear();
    keychain->items[key] = keyText;
    const auto later = open();
    for (const clientcore::Uuid& each : ids) {
        ASSERT_EQ(later->secret(each), "secret of " + each.text());
        ASSERT_EQ(later->pluginSecret(each), "plugin of " + each.text());
    }
}

TEST_F(CredentialsTest, withoutADirectoryEveryOperationFailsAsTheKeychain) {
    const Credentials none(Credentials::Setup{});
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { (void)none.secret(id); },
             [&] { (void)none.lock(Credentials::LockMode::shared); },
         }) {
        EXPECT_THROW(call(), StorageError);
    }
    EXPECT_EQ(none.pluginSecret(id), std::nullopt);
}

}  // namespace
}  // namespace tavorin
