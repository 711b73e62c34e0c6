#pragma once
// Every node and subscription secret in one file beside the profile, sealed with AES-256-GCM
// (clientcore/support/CredentialVaultFile.h) under a random key that is the one keychain item
// of the credentials service: on the Secret Service every item written rewrites the whole
// keyring, so an item per secret made an import of a thousand nodes take minutes. Each secret
// keeps the name its own item had ("<UUID>", "<UUID>.plugin").
//
// Reads are served from the contents held in memory after the first read, read again when the
// file changed on disk (another process of the user, `tavorin connect` for one, may have
// written it). Writes take a lock file beside the vault, so that two processes never build on
// the same old contents. Items of the earlier form, one per secret, move in a page at a time
// (EarlierCredentialItems) and leave the keychain only once a vault that holds them is on
// disk. A file that does not open under a key the keychain really holds, or that is no vault
// file, is kept aside, never replaced by an empty vault; a keychain that does not answer
// leaves the file as it is.
//
// A write that replaces the secret of a listed identifier keeps, beside the new secret, the
// one it replaces and the fingerprint of the record the new one belongs to (a journal
// entry); the next write ends it. After a crash settle() tells from the profile on disk which
// of the two belongs to the node, and sweeps the secrets of identifiers no longer listed.
// Thread-safe.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/Keychain.h"
#include "State/CredentialChanges.h"
#include "State/EarlierCredentialItems.h"
#include "State/FileIdentity.h"
#include "State/KeychainItemRemoval.h"
#include "clientcore/Models.h"
#include "clientcore/support/CredentialVaultFile.h"
#include "clientcore/support/UniqueFd.h"

namespace tavorin {

class CredentialVault {
   public:
    struct Place {
        std::filesystem::path file;
        KeychainItem keyItem;  // its service is also the one of the earlier items

        friend bool operator==(const Place&, const Place&) = default;
    };

    // Puts the sealed file in place: durably and atomically, mode 0600, unless tests count or
    // refuse the writes.
    using Writer = std::function<std::error_code(const std::filesystem::path& file, std::string_view sealed)>;
    static std::error_code writeDurably(const std::filesystem::path& file, std::string_view sealed);

    CredentialVault(Place place, std::shared_ptr<Keychain> keychain, Writer writer = writeDurably);
    CredentialVault(const CredentialVault&) = delete;
    CredentialVault& operator=(const CredentialVault&) = delete;

    const Place& place() const { return place_; }

    // The secret, or nothing when there is none. Throws StorageError(keychain) when the vault
    // cannot be read (a locked, missing or silent keyring, a key item that holds no key), and
    // StorageError::keptAside once, for the read that found a file that does not open.
    std::optional<std::string> read(const clientcore::Uuid& id, SharedStorage::SecretKind kind);
    // Both secrets of each identifier, under one look at the file: a connection over a large
    // group reads thousands. Throws as read() does.
    struct BothSecrets {
        std::optional<std::string> secret;
        std::optional<std::string> pluginSecret;
    };
    std::vector<BothSecrets> readBoth(std::span<const clientcore::Uuid> ids);
    // Every entry, under one look at the file: what its owner publishes. Shared, not copied:
    // read them only under holdEntries(). Throws as read() does.
    std::shared_ptr<const clientcore::vault::Entries> entries();
    // Keeps what entries() gave as it is while alive. A write changes the entries in place
    // once its file is on disk, and only while no one holds them; a file another process wrote
    // is read into new entries, and those handed out before stay as they were.
    std::shared_lock<std::shared_mutex> holdEntries() const;
    // Applies every change with one write of the file (none when nothing changes) and returns
    // the changes that undo them. The write ends the journal of the write before and starts
    // one for the changes that carry a record's fingerprint; no changes write only to end a
    // journal. Throws StorageError (keychain, keptAside, outOfSpace); nothing changed then.
    SharedStorage::CredentialChanges apply(const SharedStorage::CredentialChanges& changes);
    // After a start, with the profile as it is on disk: a journaled secret stays when its
    // identifier's record is the one it was written for and goes back to the one it replaced
    // otherwise; then the secrets of identifiers the profile does not list go. One write, when
    // anything changes. Throws as apply() does.
    void settle(const clientcore::ProfileSnapshot& profile);

    // Moves the next page of the items of the earlier form in: one bounded keychain call, made
    // without the lock so that reads and saves go on meanwhile, then one write. A read that
    // does not find a secret moves every page first. Throws as read() does when the vault
    // cannot be read; a keychain that does not list, or a refused write, only stops it.
    enum class EarlierStep { moved, finished, stopped };  // stopped: keychain or disk, tried again later
    EarlierStep moveEarlierItems();

   private:
    // Holds the lock file while alive; nests.
    class FileLock {
       public:
        explicit FileLock(CredentialVault& vault);
        ~FileLock();
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;

       private:
        CredentialVault& vault_;
    };

    FileIdentity identify() const;
    void refresh();
    // The entries up to date for a read under the lock. Throws as read() does.
    void refreshForRead();
    // One entry, after refreshForRead().
    std::optional<std::string> entry(const clientcore::Uuid& id, SharedStorage::SecretKind kind) const;
    // The file's entries; nothing when it was kept aside, under the name put in `asideName`.
    std::optional<clientcore::vault::Entries> openFile(const FileIdentity& identity, std::string& asideName);
    bool fetchKey();
    // The file's new name; empty when another process replaced the file meanwhile.
    std::string keepAside(const FileIdentity& identity, std::string_view reason);
    const clientcore::vault::Key& ensureKey();
    // Writes the entries as `draft` has them, and makes them so.
    void write(clientcore::vault::Draft draft);
    // Makes the entries what `draft` has, in place.
    void commit(clientcore::vault::Draft draft);
    // Writes the entries without the journal left by the last write, if any.
    void endJournal();
    // Moves every page in, or until one stops.
    void settleEarlierItems();
    void mergeEarlierItems(clientcore::vault::Entries& entries);

    const Place place_;
    const std::shared_ptr<Keychain> keychain_;
    const Writer writer_;

    std::mutex mutex_;
    std::mutex earlierMutex_;  // one page of the earlier items at a time; taken before `mutex_`
    std::optional<clientcore::vault::Key> key_;
    std::shared_ptr<clientcore::vault::Entries> entries_;  // none before the first read
    mutable std::shared_mutex changing_;  // exclusive only while a draft goes into `entries_`
    FileIdentity identity_;               // of the file `entries_` came from
    EarlierCredentialItems earlier_;
    bool unsaved_ = false;             // `entries_` holds earlier secrets the file does not
    bool earlierWriteFailed_ = false;  // reads then stop trying; the next apply writes them
    int lockDepth_ = 0;
    std::unique_ptr<clientcore::UniqueFd> lockFile_;
    KeychainItemRemoval removal_;  // last: it stops first
};

}  // namespace tavorin
