// The credentials vault: one write per batch of changes and the undo it hands back, reads
// from memory and again after another process wrote, files that do not open kept aside and
// said so, a keychain outage that leaves the file alone, the journal of replaced secrets
// settled with the profile, and the items of the earlier form moved in, in memory and on the
// real Secret Service (the test command starts one).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "FileBytes.h"
#include "Platform/SecretServiceKeychain.h"
#include "State/CredentialVault.h"
#include "State/EarlierCredentialItems.h"
#include "State/RecordFingerprint.h"
#include "State/SharedStorage.h"
#include "clientcore/support/CredentialVaultFile.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
namespace vault = clientcore::vault;
using clientcore::Uuid;
using SharedStorage::CredentialChanges;
using SharedStorage::SecretKind;

constexpr std::string_view keychainMessage = "无法访问节点凭据，请检查 Keychain 权限或重新导入节点。";
constexpr std::string_view outOfSpaceMessage = "磁盘空间不足，无法保存。请释放空间后重试。";

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Forwards to a keychain, one call at a time, counting the calls; a test can wait for the
// removals that the vault makes on a thread of its own.
class WatchedKeychain final : public Keychain {
   public:
    struct Counts {
        int gets = 0;
        int sets = 0;
        int removals = 0;
        int lists = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    explicit WatchedKeychain(std::shared_ptr<Keychain> inner) : inner_(std::move(inner)) {}

    ReadResult get(const KeychainItem& item) override {
        const std::lock_guard lock(mutex_);
        ++counts_.gets;
        return inner_->get(item);
    }
    Status set(const KeychainItem& item, std::string_view secret) override {
        const std::lock_guard lock(mutex_);
        ++counts_.sets;
        return inner_->set(item, secret);
    }
    Status remove(const KeychainItem& item) override {
        Status status;
        {
            const std::lock_guard lock(mutex_);
            if (beforeRemoval) beforeRemoval(item);
            status = inner_->remove(item);
            ++counts_.removals;
        }
        removed_.notify_all();
        return status;
    }
    Listing list(std::string_view service, const Page& page) override {
        const std::lock_guard lock(mutex_);
        ++counts_.lists;
        if (listingFails) return {};
        return inner_->list(service, page);
    }

    Counts counts() {
        const std::lock_guard lock(mutex_);
        return counts_;
    }
    // False when they have not all been made within a minute.
    bool waitForRemovals(int count) {
        std::unique_lock lock(mutex_);
        return removed_.wait_for(lock, std::chrono::minutes(1), [&] { return counts_.removals >= count; });
    }
    // Runs `call` on the keychain behind, with no removal running meanwhile.
    template <typename Call>
    auto inner(Call call) {
        const std::lock_guard lock(mutex_);
        return call(*inner_);
    }

    // Called with the lock held, before each item goes; set before the vault opens.
    std::function<void(const KeychainItem&)> beforeRemoval;
    std::atomic<bool> listingFails = false;  // the keychain answers all but listings

   private:
    std::shared_ptr<Keychain> inner_;
    std::mutex mutex_;
    std::condition_variable removed_;
    Counts counts_;
};

class VaultTest : public ::testing::Test {
   protected:
    void SetUp() override {
        directory = fs::temp_directory_path() / ("pellux-vault-" + Uuid::random().text());
        fs::create_directories(directory);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    CredentialVault::Place place() const {
        return {directory / "test.vault", SharedStorage::detail::vaultKeyItem(service)};
    }
    // A vault as a process of its own would open it: nothing held in memory yet.
    std::unique_ptr<CredentialVault> open() {
        return std::make_unique<CredentialVault>(
            place(), keychain, [this](const fs::path& file, std::string_view sealed) {
                ++writes;
                if (refuseWrites) return std::make_error_code(refusal);
                const std::error_code error = CredentialVault::writeDurably(file, sealed);
                if (afterWrite) afterWrite();
                return error;
            });
    }

    std::optional<vault::Key> key() {
        const Keychain::ReadResult read =
            keychain->inner([&](Keychain& k) { return k.get(place().keyItem); });
        if (read.status != Keychain::Status::ok) return std::nullopt;
        return vault::Key::fromText(read.secret);
    }
    // The file as it is on disk, opened with the key in the keychain.
    vault::Entries onDisk() {
        const std::optional<vault::Key> held = key();
        if (!held) {
            ADD_FAILURE() << "no key";
            return {};
        }
        vault::Opened opened = vault::open(readFile(place().file), *held);
        EXPECT_EQ(opened.status, vault::OpenStatus::ok);
        return std::move(opened.entries);
    }
    std::vector<fs::path> keptAside() const {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory))
            if (entry.path().filename().string().starts_with("test.vault.damaged-"))
                found.push_back(entry.path());
        return found;
    }

    static void expectKeychainError(const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "expected StorageError.keychain";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.errorCase(), StorageError::Case::keychain);
            EXPECT_EQ(error.message(), keychainMessage);
        }
    }
    // The file kept aside by `call`, as its message names it.
    fs::path expectKeptAside(const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "expected StorageError.keptAside";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.errorCase(), StorageError::Case::keptAside);
            EXPECT_TRUE(error.asideName().starts_with("test.vault.damaged-")) << error.asideName();
            EXPECT_EQ(error.message(),
                      "节点凭据文件无法打开，已另存为 " + error.asideName() + "。请重新导入节点。");
            return directory / error.asideName();
        }
        return {};
    }

    fs::path directory;
    std::string service = "tavorin.tests";
    std::shared_ptr<InMemoryKeychain> memory = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<WatchedKeychain> keychain = std::make_shared<WatchedKeychain>(memory);
    std::atomic<int> writes = 0;
    std::atomic<bool> refuseWrites = false;
    std::function<void()> afterWrite;  // called once a written file is in place; set before open()
    std::errc refusal = std::errc::no_space_on_device;
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    const Uuid c = Uuid::random();
};

CredentialChanges saving(std::initializer_list<std::tuple<std::string, Uuid, SecretKind>> secrets) {
    CredentialChanges changes;
    for (const auto& [text, id, kind] : secrets) changes.save(text, id, kind);
    return changes;
}

TEST_F(VaultTest, aBatchIsOneWriteAndReadsComeFromMemory) {
    const auto vault = open();
    EXPECT_TRUE(vault->apply({}).empty());
    EXPECT_EQ(keychain->counts(), WatchedKeychain::Counts{});  // nothing to do, nothing asked

    std::vector<Uuid> ids(1000);
    CredentialChanges changes;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = Uuid::random();
        changes.save("secret " + std::to_string(i), ids[i], SecretKind::secret);
        changes.save("plugin " + std::to_string(i), ids[i], SecretKind::pluginSecret);
    }
    vault->apply(changes);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(onDisk().size(), 2000u);
    // A save looks for the key before making it and stores it; it never waits for a listing of
    // the items of the earlier form.
    EXPECT_EQ(keychain->counts(), (WatchedKeychain::Counts{.gets = 1, .sets = 1, .removals = 0, .lists = 0}));

    // The first read lists the earlier items once (there are none), later reads ask nothing.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(vault->read(ids[i], SecretKind::secret), "secret " + std::to_string(i));
        EXPECT_EQ(vault->read(ids[i], SecretKind::pluginSecret), "plugin " + std::to_string(i));
    }
    const WatchedKeychain::Counts afterReads = keychain->counts();
    EXPECT_EQ(afterReads, (WatchedKeychain::Counts{.gets = 1, .sets = 1, .removals = 0, .lists = 1}));
    vault->apply(changes);  // the same again: nothing to write
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(keychain->counts(), afterReads);

    // A process started later asks once for the key and lists once, and writes once for its
    // own batch.
    const auto later = open();
    EXPECT_EQ(later->read(ids[7], SecretKind::secret), "secret 7");
    later->apply(saving({{"new", ids[7], SecretKind::secret}}));
    EXPECT_EQ(keychain->counts(), (WatchedKeychain::Counts{.gets = 2, .sets = 1, .removals = 0, .lists = 2}));
    EXPECT_EQ(writes, 2);
}

TEST_F(VaultTest, aWriteChangesTheEntriesHandedOutInPlaceOnceOnDiskAndBetweenReadings) {
    std::promise<void> written;
    afterWrite = [&] {
        if (writes == 2) written.set_value();
    };
    const auto vault = open();
    vault->apply(saving({{"old", a, SecretKind::secret}, {"gone", c, SecretKind::secret}}));
    const std::shared_ptr<const vault::Entries> handedOut = vault->entries();
    const std::string name = SharedStorage::detail::entryName(a, SecretKind::secret);
    std::future<void> writing;
    {
        const std::shared_lock reading = vault->holdEntries();
        CredentialChanges changes =
            saving({{"new", a, SecretKind::secret}, {"added", b, SecretKind::secret}});
        changes.erase(c);
        writing = std::async(std::launch::async, [&, changes] { vault->apply(changes); });
        written.get_future().wait();
        // The file holds the change; what is being read stays as it was until let go.
        EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        EXPECT_EQ(handedOut->at(name), "old");
        EXPECT_EQ(handedOut->size(), 2u);
    }
    writing.get();
    // The same entries, changed: no copy of them was made for the change.
    EXPECT_EQ(vault->entries(), handedOut);
    EXPECT_EQ(*handedOut, onDisk());
    EXPECT_EQ(handedOut->at(name), "new");
    EXPECT_FALSE(handedOut->contains(SharedStorage::detail::entryName(c, SecretKind::secret)));
}

TEST_F(VaultTest, theUndoRestoresExactlyWhatTheChangesTouched) {
    const auto vault = open();
    vault->apply(saving({{"a", a, SecretKind::secret},
                         {"a-plugin", a, SecretKind::pluginSecret},
                         {"b", b, SecretKind::secret}}));
    const vault::Entries before = onDisk();

    CredentialChanges changes;
    changes.save("x", a, SecretKind::secret);
    changes.erase(b);
    changes.save("c", c, SecretKind::secret);
    changes.erase(a, SecretKind::pluginSecret);
    changes.save("z", a, SecretKind::secret);  // the later change of the same secret wins
    const CredentialChanges undo = vault->apply(changes);
    EXPECT_EQ(vault->read(a, SecretKind::secret), "z");
    EXPECT_EQ(vault->read(a, SecretKind::pluginSecret), std::nullopt);
    EXPECT_EQ(vault->read(b, SecretKind::secret), std::nullopt);
    const vault::Entries after = onDisk();

    const int writesBefore = writes;
    const CredentialChanges redo = vault->apply(undo);
    EXPECT_EQ(writes, writesBefore + 1);
    EXPECT_EQ(onDisk(), before);
    EXPECT_EQ(vault->read(a, SecretKind::pluginSecret), "a-plugin");
    vault->apply(redo);
    EXPECT_EQ(onDisk(), after);
}

// The refusal keeps its cause: a full disk says so, whatever else the vault could not write.
TEST_F(VaultTest, aRefusedWriteChangesNothingAndSaysWhy) {
    const std::vector<std::pair<std::errc, std::string_view>> causes = {
        {std::errc::no_space_on_device, outOfSpaceMessage},
        {std::errc::io_error, keychainMessage},
    };
    for (const auto& [cause, message] : causes) {
        SCOPED_TRACE(message);
        fs::remove(place().file);
        const auto vault = open();
        vault->apply(saving({{"a", a, SecretKind::secret}, {"c", c, SecretKind::secret}}));
        const std::string file = readFile(place().file);
        refuseWrites = true;
        refusal = cause;
        // Replaced twice, added, removed: each put back as it was.
        CredentialChanges changes;
        changes.save("x", a, SecretKind::secret);
        changes.save("y", a, SecretKind::secret);
        changes.save("b", b, SecretKind::secret);
        changes.erase(c, SecretKind::secret);
        try {
            vault->apply(changes);
            ADD_FAILURE() << "the write was refused";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_EQ(readFile(place().file), file);
        EXPECT_EQ(vault->read(a, SecretKind::secret), "a");
        EXPECT_EQ(vault->read(b, SecretKind::secret), std::nullopt);
        EXPECT_EQ(vault->read(c, SecretKind::secret), "c");

        refuseWrites = false;
        vault->apply(changes);
        EXPECT_EQ(open()->read(a, SecretKind::secret), "y");
        EXPECT_EQ(open()->read(c, SecretKind::secret), std::nullopt);
    }
}

TEST_F(VaultTest, noSecretNameOrKeyIsEverInTheClear) {
    const auto vault = open();
    const std::string secret = "hunter2-very-secret";
    const std::string address = "https://sub.example/s/token-0123456789";
    vault->apply(saving({{secret, a, SecretKind::secret},
                         {address, b, SecretKind::secret},
                         {"k", a, SecretKind::pluginSecret}}));
    const std::string first = readFile(place().file);
    vault->apply(saving({{secret, c, SecretKind::secret}}));
    const std::string bytes = readFile(place().file);

    const std::string keyText = key()->text();
    for (const std::string& clear :
         {secret, address, a.text(), b.text(), c.text(), keyText, std::string("plugin")})
        EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
    const std::string rawKey(reinterpret_cast<const char*>(key()->data()), vault::Key::size);
    EXPECT_EQ(bytes.find(rawKey), std::string::npos);
    EXPECT_NE(first.substr(9, 12), bytes.substr(9, 12));  // a nonce of its own per write

    struct stat info {};
    ASSERT_EQ(::stat(place().file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Nothing else was left beside it: no temporary, only the lock file.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"test.vault", "test.vault.lock"}));
}

TEST_F(VaultTest, whatAnotherProcessWroteIsReadAgain) {
    const auto mine = open();
    const auto theirs = open();
    mine->apply(saving({{"a", a, SecretKind::secret}}));
    EXPECT_EQ(theirs->read(a, SecretKind::secret), "a");
    theirs->apply(saving({{"a2", a, SecretKind::secret}, {"b", b, SecretKind::secret}}));
    EXPECT_EQ(mine->read(a, SecretKind::secret), "a2");
    // A batch builds on what the other wrote, never on what this one held.
    mine->apply(saving({{"c", c, SecretKind::secret}}));
    EXPECT_EQ(onDisk(), (vault::Entries{{a.text(), "a2"}, {b.text(), "b"}, {c.text(), "c"}}));
    fs::remove(place().file);
    EXPECT_EQ(theirs->read(b, SecretKind::secret), std::nullopt);
}

TEST_F(VaultTest, aFileThatDoesNotOpenIsKeptAsideAndNeverReplacedUnseen) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& sealed)> damage;
    };
    const vault::Key otherKey = vault::Key::random();
    const std::vector<Case> cases = {
        {"another magic", [](std::string s) { return s.replace(0, 8, "NOTOURS!"); }},
        {"an unknown version", [](std::string s) { return s.replace(8, 1, "\x02"); }},
        {"cut short", [](const std::string& s) { return s.substr(0, s.size() - 1); }},
        {"only a header", [](const std::string& s) { return s.substr(0, 21); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"a changed byte of the ciphertext",
         [](std::string s) { return s.replace(30, 1, 1, static_cast<char>(s[30] ^ 1)); }},
        {"a changed tag",
         [](std::string s) { return s.replace(s.size() - 1, 1, 1, static_cast<char>(s.back() ^ 1)); }},
        {"sealed under another key",
         [&](const std::string&) {
             return vault::seal(vault::Entries{{"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "x"}}, otherKey);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto running = open();
        running->apply(saving({{"a", a, SecretKind::secret}, {"b", b, SecretKind::secret}}));
        const std::string damaged = test.damage(readFile(place().file));
        writeFile(place().file, damaged);

        // Both a vault running since before and one opened now, each told which file it kept.
        const auto fresh = open();
        std::vector<fs::path> named;
        for (CredentialVault* vault : {running.get(), fresh.get()}) {
            named.push_back(expectKeptAside([&] { vault->read(a, SecretKind::secret); }));
            writeFile(place().file, damaged);
        }
        fs::remove(place().file);
        const std::vector<fs::path> aside = keptAside();
        ASSERT_EQ(aside.size(), 2u);
        EXPECT_EQ(readFile(aside[0]), damaged);
        EXPECT_EQ(readFile(aside[1]), damaged);
        std::vector<fs::path> sortedAside = aside;
        std::sort(named.begin(), named.end());
        std::sort(sortedAside.begin(), sortedAside.end());
        EXPECT_EQ(named, sortedAside);

        // Said once: what follows is an empty vault, the nodes say their secret is missing, new
        // ones store.
        EXPECT_EQ(running->read(b, SecretKind::secret), std::nullopt);
        running->apply(saving({{"c", c, SecretKind::secret}}));
        EXPECT_EQ(onDisk(), (vault::Entries{{c.text(), "c"}}));
        EXPECT_EQ(keptAside(), aside);
        for (const fs::path& path : aside) fs::remove(path);
    }
}

// Far larger than any vault: not one, kept aside without being read.
TEST_F(VaultTest, aFileFarTooLargeIsKeptAsideUnread) {
    open()->apply(saving({{"a", a, SecretKind::secret}}));
    constexpr std::uintmax_t tooLarge = (std::uintmax_t{64} << 20) + 1;
    fs::resize_file(place().file, tooLarge);  // sparse: no such write is made
    const auto vault = open();
    const fs::path named = expectKeptAside([&] { vault->read(a, SecretKind::secret); });
    EXPECT_EQ(fs::file_size(named), tooLarge);
    EXPECT_FALSE(fs::exists(place().file));
    EXPECT_EQ(vault->read(a, SecretKind::secret), std::nullopt);
}

TEST_F(VaultTest, aVaultWithoutItsKeyIsKeptAsideBeforeANewKeyIsMade) {
    open()->apply(saving({{"a", a, SecretKind::secret}}));
    const std::string sealed = readFile(place().file);
    const vault::Key oldKey = *key();
    keychain->inner([&](Keychain& k) { return k.remove(place().keyItem); });

    // The keychain answered and holds no key: the file can never open again.
    const auto vault = open();
    const fs::path named = expectKeptAside([&] { vault->read(a, SecretKind::secret); });
    vault->apply(saving({{"b", b, SecretKind::secret}}));
    EXPECT_FALSE(*key() == oldKey);
    EXPECT_EQ(onDisk(), (vault::Entries{{b.text(), "b"}}));
    // The old file is whole beside it and still opens with the old key.
    ASSERT_EQ(keptAside(), std::vector<fs::path>{named});
    EXPECT_EQ(vault::open(readFile(keptAside()[0]), oldKey).entries, (vault::Entries{{a.text(), "a"}}));
    EXPECT_EQ(readFile(keptAside()[0]), sealed);
}

TEST_F(VaultTest, theKeyWithoutAFileIsAnEmptyVault) {
    open()->apply(saving({{"a", a, SecretKind::secret}}));
    fs::remove(place().file);
    const auto vault = open();
    EXPECT_EQ(vault->read(a, SecretKind::secret), std::nullopt);
    EXPECT_FALSE(fs::exists(place().file));
    EXPECT_TRUE(keptAside().empty());
}

TEST_F(VaultTest, aKeyItemThatHoldsNoKeyIsLeftAsItIs) {
    open()->apply(saving({{"a", a, SecretKind::secret}}));
    const std::string sealed = readFile(place().file);
    memory->items[place().keyItem] = "not a key";
    const auto vault = open();
    expectKeychainError([&] { vault->read(a, SecretKind::secret); });
    expectKeychainError([&] { vault->apply(saving({{"b", b, SecretKind::secret}})); });
    EXPECT_EQ(memory->items[place().keyItem], "not a key");
    EXPECT_EQ(readFile(place().file), sealed);
    EXPECT_TRUE(keptAside().empty());
}

// A keychain that answers but not for everything: a locked item that the search passes over
// and that refuses to be read.
class PartlyLockedKeychain final : public Keychain {
   public:
    explicit PartlyLockedKeychain(std::shared_ptr<InMemoryKeychain> inner) : inner_(std::move(inner)) {}
    ReadResult get(const KeychainItem& item) override { return locked ? ReadResult{} : inner_->get(item); }
    Status set(const KeychainItem& item, std::string_view secret) override {
        return locked ? Status::failed : inner_->set(item, secret);
    }
    Status remove(const KeychainItem& item) override {
        return locked ? Status::failed : inner_->remove(item);
    }
    Listing list(std::string_view service, const Page& page) override {
        Listing listing = inner_->list(service, page);
        if (locked) listing.items.clear();
        return listing;
    }
    bool locked = false;

   private:
    std::shared_ptr<InMemoryKeychain> inner_;
};

// An outage is not an absence: the operation fails with the keychain's message, the file stays
// where and as it is, and the same vault reads every secret once the keychain answers again.
TEST_F(VaultTest, aKeychainOutageLeavesTheFileAndEverySecretIsReadAfterIt) {
    const auto partly = std::make_shared<PartlyLockedKeychain>(memory);
    const auto opening = [&] {
        return std::make_unique<CredentialVault>(place(), partly, CredentialVault::writeDurably);
    };
    struct Case {
        const char* what;
        std::function<void()> lock;
        std::function<void()> unlock;
        bool runningSinceBefore;  // the vault read the file before the outage
    };
    const std::vector<Case> cases = {
        {"every call fails", [&] { memory->failing = true; }, [&] { memory->failing = false; }, false},
        {"the key's item is locked and left out of the search", [&] { partly->locked = true; },
         [&] { partly->locked = false; }, false},
        // Another process sealed the file under a new key: the vault asks for it during the outage.
        {"a new key is asked for during the outage", [&] { memory->failing = true; },
         [&] { memory->failing = false; }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove(place().file);
        memory->items.clear();
        open()->apply(saving({{"a", a, SecretKind::secret}, {"b", b, SecretKind::pluginSecret}}));
        const auto vault = opening();
        if (test.runningSinceBefore) {
            EXPECT_EQ(vault->read(a, SecretKind::secret), "a");
            memory->items.clear();
            fs::remove(place().file);
            open()->apply(saving({{"a", a, SecretKind::secret}, {"b", b, SecretKind::pluginSecret}}));
        }
        const std::string sealed = readFile(place().file);
        test.lock();
        for (int attempt = 0; attempt < 2; ++attempt) {
            expectKeychainError([&] { vault->read(a, SecretKind::secret); });
            expectKeychainError([&] { vault->apply(saving({{"c", c, SecretKind::secret}})); });
            expectKeychainError([&] { opening()->readBoth(std::vector{a, b}); });
        }
        EXPECT_EQ(readFile(place().file), sealed);
        EXPECT_TRUE(keptAside().empty());

        test.unlock();
        EXPECT_EQ(vault->read(a, SecretKind::secret), "a");
        EXPECT_EQ(vault->read(b, SecretKind::pluginSecret), "b");
        vault->apply(saving({{"c", c, SecretKind::secret}}));
        EXPECT_EQ(onDisk(), (vault::Entries{{a.text(), "a"}, {b.text() + ".plugin", "b"}, {c.text(), "c"}}));
    }
}

// ---- The journal of replaced secrets, settled with the profile after a crash

class Journal : public VaultTest {
   protected:
    static clientcore::NodeProfile node(const Uuid& id, std::int64_t port) {
        clientcore::NodeProfile made;
        made.id = id;
        made.name = "node";
        made.host = "127.0.0.1";
        made.port = port;
        return made;
    }
    static clientcore::ProfileSnapshot profileOf(std::initializer_list<clientcore::NodeProfile> nodes) {
        clientcore::ProfileSnapshot profile;
        for (const clientcore::NodeProfile& listed : nodes) profile.nodes.push_back(listed);
        return profile;
    }
    // Names in the file besides the secrets'.
    std::vector<std::string> journalNames() {
        std::vector<std::string> names;
        for (const auto& [name, value] : onDisk())
            if (name.starts_with("journal/")) names.push_back(name);
        return names;
    }
};

// The edit of node `a` (port 1 to 2, secret "old" to "new") stopped after its vault write; the
// profile on disk decides which secret is `a`'s.
TEST_F(Journal, aCrashedEditKeepsTheSecretOfTheRecordOnDisk) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // a's secret before the edit
        clientcore::ProfileSnapshot onDisk;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the new record landed", "old", profileOf({node(a, 2)}), "new"},
        {"the old record stayed", "old", profileOf({node(a, 1)}), "old"},
        {"the old record stayed and had no secret", std::nullopt, profileOf({node(a, 1)}), std::nullopt},
        {"another record since (a save of another process)", "old", profileOf({node(a, 3)}), "old"},
        {"the node is gone", "old", profileOf({}), std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove(place().file);
        CredentialChanges first;
        if (test.before) first.save(*test.before, a, SecretKind::secret);
        first.save("b", b, SecretKind::secret);
        open()->apply(first);

        CredentialChanges edit;
        edit.replace("new", a, SecretKind::secret, SharedStorage::fingerprintOf(node(a, 2)));
        const auto crashed = open();
        crashed->apply(edit);
        EXPECT_EQ(crashed->read(a, SecretKind::secret), "new");  // the journal is not a secret
        EXPECT_EQ(journalNames(), std::vector<std::string>{"journal/" + a.text()});

        clientcore::ProfileSnapshot listed = test.onDisk;
        listed.nodes.push_back(node(b, 9));
        const auto started = open();
        started->settle(listed);
        EXPECT_EQ(started->read(a, SecretKind::secret), test.expected);
        EXPECT_EQ(open()->read(a, SecretKind::secret), test.expected);
        EXPECT_EQ(open()->read(b, SecretKind::secret), "b");
        EXPECT_TRUE(journalNames().empty());
    }
}

// The change's next write ends its journal: the write that removes what it released, one of no
// changes after a save that released nothing, or its undo after a failed save.
TEST_F(Journal, theNextWriteEndsTheJournal) {
    const auto replacing = [&] {
        CredentialChanges edit;
        edit.replace("new", a, SecretKind::secret, SharedStorage::fingerprintOf(node(a, 2)));
        return edit;
    };
    const auto vault = open();
    vault->apply(saving({{"old", a, SecretKind::secret}, {"b", b, SecretKind::secret}}));

    vault->apply(replacing());
    CredentialChanges released;
    released.erase(b);
    vault->apply(released);
    EXPECT_TRUE(journalNames().empty());

    vault->apply(replacing());  // the same secret again: nothing to journal, nothing written
    EXPECT_TRUE(journalNames().empty());
    vault->apply(saving({{"old", a, SecretKind::secret}}));
    vault->apply(replacing());
    EXPECT_EQ(journalNames().size(), 1u);
    const int writesBefore = writes;
    vault->apply({});
    EXPECT_EQ(writes, writesBefore + 1);
    EXPECT_TRUE(journalNames().empty());
    vault->apply({});
    EXPECT_EQ(writes, writesBefore + 1);

    vault->apply(saving({{"old", a, SecretKind::secret}}));
    const CredentialChanges undo = vault->apply(replacing());
    vault->apply(undo);
    EXPECT_TRUE(journalNames().empty());
    // The old secret is back, and no journal brings the new one back with the new record.
    const auto started = open();
    started->settle(profileOf({node(a, 2)}));
    EXPECT_EQ(started->read(a, SecretKind::secret), "old");

    // A refused write leaves the journal as it was: the next one ends it.
    vault->apply(replacing());
    refuseWrites = true;
    EXPECT_THROW(vault->apply({}), StorageError);
    EXPECT_EQ(journalNames().size(), 1u);
    refuseWrites = false;
    vault->apply({});
    EXPECT_TRUE(journalNames().empty());
}

// Secrets of identifiers the profile no longer lists (a deletion or an import cut short) go
// at the next start; those of listed nodes and subscriptions stay; a settled vault is not
// written again.
TEST_F(Journal, settlingSweepsTheSecretsOfIdentifiersNoLongerListed) {
    const Uuid subscription = Uuid::random();
    vault::Entries stored{{a.text(), "a"}, {a.text() + ".plugin", "a-plugin"},
                          {b.text(), "b"}, {b.text() + ".plugin", "b-plugin"},
                          {c.text(), "c"}, {subscription.text(), "https://sub.example/s"}};
    CredentialChanges all;
    for (const auto& [name, value] : stored) {
        const bool plugin = name.ends_with(".plugin");
        all.save(value, *Uuid::parse(name.substr(0, 36)),
                 plugin ? SecretKind::pluginSecret : SecretKind::secret);
    }
    open()->apply(all);

    clientcore::ProfileSnapshot profile = profileOf({node(a, 1)});
    clientcore::SubscriptionProfile listed;
    listed.id = subscription;
    listed.name = "sub";
    profile.subscriptions.push_back(listed);
    open()->settle(profile);
    EXPECT_EQ(onDisk(), (vault::Entries{{a.text(), "a"},
                                        {a.text() + ".plugin", "a-plugin"},
                                        {subscription.text(), "https://sub.example/s"}}));
    const int writesBefore = writes;
    open()->settle(profile);
    EXPECT_EQ(writes, writesBefore);
}

TEST_F(VaultTest, readsAndBatchesFromManyThreads) {
    const auto vault = open();
    constexpr int writers = 4;
    constexpr int perWriter = 25;
    std::vector<std::vector<Uuid>> ids(writers, std::vector<Uuid>(perWriter));
    for (auto& list : ids)
        for (Uuid& id : list) id = Uuid::random();
    std::atomic<bool> done = false;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (const Uuid& id : ids[w]) vault->apply(saving({{id.text(), id, SecretKind::secret}}));
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!done) {
                for (const auto& list : ids)
                    for (const Uuid& id : list) {
                        const std::optional<std::string> read = vault->read(id, SecretKind::secret);
                        if (read && *read != id.text()) ++failures;
                    }
            }
        });
    }
    for (int w = 0; w < writers; ++w) threads[w].join();
    done = true;
    for (std::size_t t = writers; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(onDisk().size(), std::size_t{writers * perWriter});
}

// ---- Items of the earlier form: one keychain item per secret

class EarlierItems : public VaultTest {
   protected:
    KeychainItem itemOf(const Uuid& id, SecretKind kind) const {
        return SharedStorage::detail::credentialItem(id, kind, service);
    }
    void plant(Keychain& target) {
        ASSERT_EQ(target.set(itemOf(a, SecretKind::secret), "a"), Keychain::Status::ok);
        ASSERT_EQ(target.set(itemOf(a, SecretKind::pluginSecret), "a-plugin"), Keychain::Status::ok);
        ASSERT_EQ(target.set(itemOf(b, SecretKind::secret), "https://sub.example/s/b"), Keychain::Status::ok);
    }
    std::vector<KeychainItem> planted() const {
        return {itemOf(a, SecretKind::secret), itemOf(a, SecretKind::pluginSecret),
                itemOf(b, SecretKind::secret)};
    }
    const vault::Entries movedIn{
        {a.text(), "a"}, {a.text() + ".plugin", "a-plugin"}, {b.text(), "https://sub.example/s/b"}};
};

TEST_F(EarlierItems, moveInAndLeaveTheKeychainOnlyOnceTheVaultIsOnDisk) {
    plant(*memory);
    // Not ours: another group's item, another account, lower-case text.
    KeychainItem otherGroup = itemOf(c, SecretKind::secret);
    otherGroup.accessGroup = "group.other";
    const std::vector<KeychainItem> strangers = {
        otherGroup, {service, "session", std::nullopt}, {service, c.lowerText(), std::nullopt}};
    for (const KeychainItem& stranger : strangers) memory->items[stranger] = "x";

    std::vector<std::size_t> itemsAtWrite;
    const auto vault = std::make_unique<CredentialVault>(
        place(), keychain, [&](const fs::path& file, std::string_view sealed) {
            itemsAtWrite.push_back(keychain->inner([](Keychain& k) {
                return k.list("tavorin.tests", {"", 100}).items.size();
            }));
            return CredentialVault::writeDurably(file, sealed);
        });
    EXPECT_EQ(vault->read(a, SecretKind::pluginSecret), "a-plugin");
    EXPECT_EQ(onDisk(), movedIn);
    // At the write: the three items, the strangers and the key.
    EXPECT_EQ(itemsAtWrite, std::vector<std::size_t>{7});
    ASSERT_TRUE(keychain->waitForRemovals(3));
    for (const KeychainItem& item : planted()) EXPECT_FALSE(memory->items.contains(item)) << item.account;
    for (const KeychainItem& stranger : strangers)
        EXPECT_TRUE(memory->items.contains(stranger)) << stranger.account;
    EXPECT_EQ(vault->read(b, SecretKind::secret), "https://sub.example/s/b");
    EXPECT_EQ(open()->read(a, SecretKind::secret), "a");
}

TEST_F(EarlierItems, theVaultsOwnSecretIsNewerAndTheItemStillGoes) {
    open()->apply(saving({{"a newer", a, SecretKind::secret}}));
    plant(*memory);
    const int writesBefore = writes;
    const auto vault = open();
    EXPECT_EQ(vault->read(a, SecretKind::secret), "a newer");
    EXPECT_EQ(vault->read(b, SecretKind::secret), "https://sub.example/s/b");
    EXPECT_EQ(writes, writesBefore + 1);
    ASSERT_TRUE(keychain->waitForRemovals(3));
    EXPECT_EQ(onDisk().at(a.text()), "a newer");

    // Items found again (a run stopped while removing them) that the vault holds: removed
    // without a write.
    plant(*memory);
    const auto again = open();
    EXPECT_EQ(again->read(a, SecretKind::secret), "a newer");
    ASSERT_TRUE(keychain->waitForRemovals(6));
    EXPECT_EQ(writes, writesBefore + 1);
}

TEST_F(EarlierItems, stayWhileTheVaultCannotBeWrittenAndAreReadFromMemory) {
    plant(*memory);
    refuseWrites = true;
    const auto vault = open();
    EXPECT_EQ(vault->read(a, SecretKind::secret), "a");
    EXPECT_EQ(vault->read(b, SecretKind::secret), "https://sub.example/s/b");
    EXPECT_EQ(writes, 1);  // tried once, not on every read
    EXPECT_FALSE(fs::exists(place().file));
    for (const KeychainItem& item : planted()) EXPECT_TRUE(memory->items.contains(item));

    refuseWrites = false;
    vault->apply(saving({{"c", c, SecretKind::secret}}));
    vault::Entries expected = movedIn;
    expected.emplace(c.text(), "c");
    EXPECT_EQ(onDisk(), expected);
    ASSERT_TRUE(keychain->waitForRemovals(3));
    for (const KeychainItem& item : planted()) EXPECT_FALSE(memory->items.contains(item));
}

TEST_F(EarlierItems, movePageByPageAndARunStoppedHalfWayLosesNothing) {
    const std::size_t count = 2 * EarlierCredentialItems::defaultPageSize + 200;
    std::vector<Uuid> ids(count);
    for (Uuid& id : ids) {
        id = Uuid::random();
        memory->items[itemOf(id, SecretKind::secret)] = id.text();
    }
    // Every item that goes is in the vault on disk at that moment.
    std::vector<std::string> removedTooSoon;
    keychain->beforeRemoval = [&](const KeychainItem& item) {
        const auto key = vault::Key::fromText(memory->items.at(place().keyItem));
        if (!key || !vault::open(readFile(place().file), *key).entries.contains(item.account))
            removedTooSoon.push_back(item.account);
    };
    {
        const auto first = open();
        EXPECT_EQ(first->moveEarlierItems(), CredentialVault::EarlierStep::moved);
        EXPECT_EQ(onDisk().size(), EarlierCredentialItems::defaultPageSize);
    }  // stopped half-way, as a killed run would be: its removals end with it
    const auto second = open();
    for (const Uuid& id : ids) EXPECT_EQ(second->read(id, SecretKind::secret), id.text());
    EXPECT_EQ(onDisk().size(), count);
    ASSERT_TRUE(keychain->waitForRemovals(static_cast<int>(count)));
    EXPECT_TRUE(removedTooSoon.empty());
    EXPECT_EQ(keychain->inner([](Keychain& k) {
        return k.list("tavorin.tests", {"", 10}).items.size();
    }),
              1u);
}

TEST_F(EarlierItems, aVaultGoingAwayStopsRemovingAndTheNextStartRemovesTheRest) {
    std::vector<Uuid> ids(2 * EarlierCredentialItems::defaultPageSize);
    for (Uuid& id : ids) {
        id = Uuid::random();
        memory->items[itemOf(id, SecretKind::secret)] = id.text();
    }
    // The first removal lasts until the vault is going away.
    std::mutex mutex;
    std::condition_variable changed;
    bool removing = false;
    bool goingAway = false;
    keychain->beforeRemoval = [&](const KeychainItem&) {
        std::unique_lock lock(mutex);
        if (std::exchange(removing, true)) return;
        changed.notify_all();
        changed.wait(lock, [&] { return goingAway; });
    };
    auto first = open();
    while (first->moveEarlierItems() == CredentialVault::EarlierStep::moved) {
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return removing; });
        goingAway = true;
    }
    changed.notify_all();
    first.reset();
    // The one it was on, not the thousand waiting.
    const int removedBeforeStop = keychain->counts().removals;
    EXPECT_LT(removedBeforeStop, static_cast<int>(ids.size()));

    const auto next = open();
    while (next->moveEarlierItems() == CredentialVault::EarlierStep::moved) {
    }
    ASSERT_TRUE(keychain->waitForRemovals(static_cast<int>(ids.size())));
    EXPECT_EQ(keychain->counts().removals, static_cast<int>(ids.size()));  // each once
    EXPECT_EQ(keychain->inner([](Keychain& k) {
        return k.list("tavorin.tests", {"", 10}).items.size();
    }),
              1u);  // the key
    const vault::Entries held = onDisk();
    EXPECT_EQ(held.size(), ids.size());
    for (const Uuid& id : ids) EXPECT_EQ(held.at(id.text()), id.text());
}

TEST_F(EarlierItems, savesGoOnWhileTheyCannotBeListedAndAbsenceIsNoAnswer) {
    plant(*memory);
    keychain->listingFails = true;
    const auto vault = open();
    vault->apply(saving({{"c", c, SecretKind::secret}}));
    EXPECT_EQ(vault->read(c, SecretKind::secret), "c");
    // Not in the vault, and perhaps not moved in yet: never "none".
    expectKeychainError([&] { vault->read(a, SecretKind::secret); });
    keychain->listingFails = false;
    EXPECT_EQ(vault->read(a, SecretKind::secret), "a");
    EXPECT_EQ(vault->read(c, SecretKind::secret), "c");

    // A locked keychain at the next start: an outage, and the vault stays as it is.
    const std::string sealed = readFile(place().file);
    memory->locked = true;
    expectKeychainError([&] { open()->read(b, SecretKind::secret); });
    EXPECT_EQ(readFile(place().file), sealed);
    EXPECT_TRUE(keptAside().empty());
}

// The real Secret Service: items written as the earlier version wrote them, one per secret.
TEST_F(EarlierItems, moveInFromTheSecretService) {
    service = "tavorin.tests-" + Uuid::random().text();  // of this run alone
    const auto real = std::make_shared<SecretServiceKeychain>();
    keychain = std::make_shared<WatchedKeychain>(real);
    plant(*real);

    bool itemsWereThereAtTheWrite = false;
    const auto vault = std::make_unique<CredentialVault>(
        place(), keychain, [&](const fs::path& file, std::string_view sealed) {
            const Keychain::Listing listing = real->list(service, {"", 100});
            const std::vector<KeychainItem> expected = planted();
            itemsWereThereAtTheWrite =
                std::all_of(expected.begin(), expected.end(), [&](const KeychainItem& item) {
                    return std::any_of(listing.items.begin(), listing.items.end(),
                                       [&](const auto& found) { return found.first == item; });
                });
            return CredentialVault::writeDurably(file, sealed);
        });
    EXPECT_EQ(vault->read(b, SecretKind::secret), "https://sub.example/s/b");
    EXPECT_TRUE(itemsWereThereAtTheWrite);
    EXPECT_EQ(onDisk(), movedIn);
    ASSERT_TRUE(keychain->waitForRemovals(3));

    const Keychain::Listing left = real->list(service, {"", 100});
    ASSERT_EQ(left.status, Keychain::Status::ok);
    ASSERT_EQ(left.items.size(), 1u);
    EXPECT_EQ(left.items[0].first, place().keyItem);
    EXPECT_EQ(open()->read(a, SecretKind::pluginSecret), "a-plugin");
    EXPECT_EQ(real->remove(place().keyItem), Keychain::Status::ok);
}

}  // namespace
}  // namespace tavorin
