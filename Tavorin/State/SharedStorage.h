#pragma once
// The per-user shared directory (profile document, event log, rule sets, the credentials
// vault) and the keychain chosen for this process. Stateless apart from `directoryOverride`
// and the chosen keychain; every call re-checks the directory. The credentials themselves
// have an owner beside the model (State/Credentials.h).
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Keychain.h"
#include "State/CredentialChanges.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Uuid.h"

namespace tavorin {

class StorageError : public clientcore::Error {
   public:
    // root: the application runs as the desktop user; root has no shared directory.
    // keptAside: the credentials file did not open under its key and was renamed beside
    // itself; its message names the new file. outOfSpace: a write found no room.
    enum class Case { unavailable, keychain, root, keptAside, outOfSpace };

    explicit StorageError(Case errorCase);
    static StorageError keptAside(std::string asideName);
    Case errorCase() const noexcept { return case_; }
    // The name the kept-aside file has now; empty for the other cases.
    const std::string& asideName() const noexcept { return asideName_; }
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const StorageError& a, const StorageError& b) {
        return a.case_ == b.case_ && a.asideName_ == b.asideName_;
    }

   private:
    StorageError(Case errorCase, std::string asideName);

    Case case_;
    std::string asideName_;
};

namespace SharedStorage {

inline constexpr std::string_view eventLogFileName = "events.log";
inline constexpr std::size_t eventLogLineLimit = 150;
inline constexpr std::string_view credentialsService = "tavorin.credentials";
inline constexpr std::string_view uiTestCredentialsService = "tavorin.ui-tests";
// The account of the credentials vault's key, the one item of the credentials service.
inline constexpr std::string_view vaultKeyAccount = "vault-key";
// Beside the real shared directory: the UI-testing runs' own shared directory and files.
inline constexpr std::string_view uiTestingDirectoryName = "tavorin-ui-tests";

// Used instead of the per-user directory, without any checks, when set. Set it before the
// first use (tests do).
inline std::optional<std::filesystem::path> directoryOverride;

// The shared directory. Throws StorageError(unavailable), or the file system's own error
// (std::filesystem::filesystem_error) when creating it fails.
std::filesystem::path directory();

// Appends a time-stamped line to "events.log" (at most 150 lines kept). Never fails.
void record(std::string_view text);
// The event log's text, or a placeholder text. Never fails, never creates the file.
std::string logs();

// The keychain that holds the vault's key (and the account token): the Secret Service unless
// replaced (tests; nullptr restores the Secret Service). Owners of the credentials opened
// from then on use it.
Keychain& keychain();
std::shared_ptr<Keychain> sharedKeychain();
void setKeychain(std::shared_ptr<Keychain> backend);

// The parts of directory() and the credential operations, with their inputs made explicit.
namespace detail {

struct GroupContainer {
    std::string identifier;      // empty: no group, nothing is migrated
    std::filesystem::path path;  // empty: the platform has no container for it
};

// $XDG_DATA_HOME when absolute, else ~/.local/share; nullopt when there is no home.
std::optional<std::filesystem::path> dataHome();
// The container named by the build.
GroupContainer buildGroupContainer();

// ".pellux-<realUid>" in `parent`: refused for effective uid 0; created 0700 (parents too)
// when nothing is there, then migrated from `container`; accepted only as a directory owned
// by `realUid` with mode exactly 0700, examined with lstat. Nothing is repaired.
std::filesystem::path userDirectory(const std::filesystem::path& parent, uid_t effectiveUid, uid_t realUid,
                                    const GroupContainer& container);
// Copies the container's top-level entries, except "Library" and names beginning with ".",
// into `destination`; failures are skipped.
void migrateGroupContainer(const GroupContainer& container, const std::filesystem::path& destination);

// The name of an identifier's secret in the vault, which is also the account of its item of
// the earlier form: the upper-case UUID text, with ".plugin" for a plugin secret.
std::string entryName(const clientcore::Uuid& id, SecretKind kind);
// The item of the earlier form of an identifier's secret, for `service`.
KeychainItem credentialItem(const clientcore::Uuid& id, SecretKind kind, std::string_view service);
// The vault key's item for `service`.
KeychainItem vaultKeyItem(std::string_view service);
// The vault's file in the shared directory, beside "profiles.json": one per service, so that
// UI testing never reads or replaces the real one ("tavorin.credentials.vault").
std::string vaultFileName(std::string_view service);

// The new log text: `existing` plus `stamp` + two spaces + `text`, blank lines dropped,
// the last 150 kept, one final line feed.
std::string appendedLog(std::string_view existing, std::string_view stamp, std::string_view text);
// ISO 8601 in UTC, whole seconds: 2026-03-01T08:05:09Z.
std::string timeStamp(std::time_t time);

}  // namespace detail
}  // namespace SharedStorage
}  // namespace tavorin
