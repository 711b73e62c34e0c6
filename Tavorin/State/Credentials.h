#pragma once
// The one owner of a shared directory's credentials, made beside the model: the vault's
// Secret Service and file work runs on a thread of its own, never on the shared pool, so that
// a keychain call never waits for a free pool thread. Reads come from the decrypted contents
// it last published: the vault's own, changed in place between reads once one of its writes
// is on disk, or swapped whole when the file changed on disk. A read never waits for a seal
// or a write. Writes are made on its thread and wait for it.
//
// It also holds the lock of the shared directory that covers the profile and the vault
// together ("profiles.lock", flock): a change of the profile holds it exclusively from reading
// the profile to its last write, and a reader that needs a profile and the secrets that belong
// to it holds it shared. Takers line up at a turn ("profiles.lock.turn") first, so that readers
// never keep a change out. Thread-safe.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Keychain.h"
#include "State/CredentialChanges.h"
#include "State/CredentialVault.h"
#include "State/FileIdentity.h"
#include "State/SharedStorage.h"
#include "clientcore/Models.h"
#include "clientcore/support/CredentialVaultFile.h"
#include "clientcore/support/UniqueFd.h"
#include "clientcore/support/Uuid.h"

class QThread;

namespace tavorin {

// A profile and the tunnel's "secrets" start option made for it (Credentials::startOption).
struct ConnectionStart {
    std::shared_ptr<const clientcore::ProfileSnapshot> profile;
    std::string secretsOption;
};

class Credentials {
   public:
    // Where the vault is and how it is written; no place: the shared directory could not be
    // had, and every operation fails as the keychain does.
    struct Setup {
        std::optional<CredentialVault::Place> place;
        std::shared_ptr<Keychain> keychain;
        CredentialVault::Writer writer = CredentialVault::writeDurably;
    };
    // The shared directory's vault for this process's credentials service, with the chosen
    // keychain (SharedStorage::keychain()) and the chosen writer.
    static std::shared_ptr<Credentials> openShared();
    // How the vault files of owners opened from now on are written (tests count or refuse
    // writes; nullptr restores the durable atomic write).
    static void setVaultWriter(CredentialVault::Writer writer);

    explicit Credentials(Setup setup);
    ~Credentials();
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    // The node's or subscription's secret. Throws StorageError(keychain) when it has none, it
    // is not UTF-8 or the vault cannot be read.
    std::string secret(const clientcore::Uuid& id) const;
    // The node's plugin secret; absent on any failure.
    std::optional<std::string> pluginSecret(const clientcore::Uuid& id) const;
    // Both secrets of each node, in the order of `ids`, from one published state. Throws as
    // secret() does for any node; a plugin secret is absent as with pluginSecret().
    struct NodeSecrets {
        std::string secret;
        std::optional<std::string> pluginSecret;
    };
    std::vector<NodeSecrets> nodeSecrets(std::span<const clientcore::Uuid> ids) const;
    // The tunnel's "secrets" start option for this profile: both secrets of exactly the nodes
    // its engine configuration needs. Throws ClientCoreError(invalidProfile) when the profile
    // names no usable selection, or StorageError(keychain) when a needed node's secret cannot
    // be read. The option is never logged, stored or shown.
    std::string startOption(const clientcore::ProfileSnapshot& profile) const;
    // The stored profile and its start option, read together under the shared lock, for the
    // roads that have no model (shortcuts, `tavorin connect`); `accept` may refuse the profile
    // (throwing) before the secrets are read. Throws the profile's errors and what `accept`
    // threw; a failure of startOption() is handed back instead, for the caller to raise when
    // it still connects. Call on a worker.
    struct StoredStart {
        ConnectionStart start;
        std::exception_ptr unreadable;  // set: the option could not be made
    };
    StoredStart readForConnecting(
        const std::function<void(const clientcore::ProfileSnapshot&)>& accept) const;

    // Applies every change with one write of the vault (none when nothing changes), on the
    // owner's thread, and returns the changes that undo them; no changes end the journal of
    // the last write, once its profile is saved. Throws StorageError; nothing changed then.
    SharedStorage::CredentialChanges apply(const SharedStorage::CredentialChanges& changes);
    // Settles the vault with the profile just read beside it (CredentialVault::settle), on the
    // owner's thread. Throws StorageError.
    void settle(const clientcore::ProfileSnapshot& profile) const;
    // One change each. Throws StorageError(keychain).
    void saveSecret(std::string_view text, const clientcore::Uuid& id, SharedStorage::SecretKind kind);
    // Deletes both secrets of the identifier; never fails.
    void deleteSecrets(const clientcore::Uuid& id);

    // The lock over the profile and the vault while alive. Throws StorageError(unavailable)
    // when the lock file cannot be had.
    class Lock {
       public:
       private:
        explicit Lock(std::unique_ptr<clientcore::UniqueFd> file) : file_(std::move(file)) {}
        std::unique_ptr<clientcore::UniqueFd> file_;
        friend class Credentials;
    };
    enum class LockMode { exclusive, shared };
    Lock lock(LockMode mode) const;
    // The directory of the lock and the vault; absent without a shared directory.
    const std::optional<std::filesystem::path>& directory() const { return directory_; }

    using FileIdentity = tavorin::FileIdentity;
    // Nothing when it cannot be examined (treated as changed).
    static std::optional<FileIdentity> identify(const std::filesystem::path& file) {
        return identifyFile(file);
    }

   private:
    class Thread;
    struct Published;
    struct Reading;

    // The published contents, refreshed first when the file is not the one they came from,
    // and held as they are while the reading lives: let it go before waiting for the thread.
    Reading current() const;
    // On the owner's thread: reads the vault and publishes what it holds.
    std::shared_ptr<const clientcore::vault::Entries> republish() const;
    // The secret from the published contents, or from them once every earlier item has moved
    // in when it was missing.
    std::optional<std::string> lookUp(const clientcore::Uuid& id, SharedStorage::SecretKind kind) const;
    bool moveEarlierPage() const;
    // Moves the earlier items in on the owner's thread, a page per job.
    void moveEarlierItemsLater() const;
    // On the owner's thread, every earlier item still waiting moved in and the contents
    // published again; false when none moved.
    bool withEarlierItems() const;
    static std::optional<std::string> textOf(const clientcore::vault::Entries& entries,
                                             const clientcore::Uuid& id, SharedStorage::SecretKind kind);

    const std::optional<std::filesystem::path> directory_;
    const std::optional<std::filesystem::path> vaultFile_;
    const std::unique_ptr<CredentialVault> vault_;  // absent with `directory_`
    mutable std::mutex publishedMutex_;             // held only to copy or swap the pointer
    mutable std::shared_ptr<const Published> published_;
    std::atomic<bool> writing_ = false;  // one of this owner's writes is under way
    // A vault the first open kept aside, until settle() tells it; the owner's thread only.
    mutable std::optional<StorageError> keptAsideAtOpen_;
    mutable std::atomic<bool> earlierItemsMoved_ = false;  // none is waiting to move in
    std::unique_ptr<Thread> thread_;                       // last: it stops first
};

}  // namespace tavorin
