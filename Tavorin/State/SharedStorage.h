#pragma once
// The per-user shared directory (profile document, event log, rule sets) and the credential
// items of nodes and subscriptions. Stateless apart from `directoryOverride` and the chosen
// keychain; every call re-checks the directory.
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Keychain.h"
#include "clientcore/Errors.h"
#include "clientcore/support/Uuid.h"

namespace tavorin {

class StorageError : public clientcore::Error {
   public:
    // root: the application runs as the desktop user; root has no shared directory.
    enum class Case { unavailable, keychain, root };

    explicit StorageError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const StorageError& a, const StorageError& b) { return a.case_ == b.case_; }

   private:
    Case case_;
};

namespace SharedStorage {

inline constexpr std::string_view eventLogFileName = "events.log";
inline constexpr std::size_t eventLogLineLimit = 150;
inline constexpr std::string_view credentialsService = "tavorin.credentials";
inline constexpr std::string_view uiTestCredentialsService = "tavorin.ui-tests";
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

// The node's or subscription's secret. Throws StorageError(keychain) for a missing,
// unreadable or non-UTF-8 item.
std::string secret(const clientcore::Uuid& id);
// The node's plugin secret; absent on any failure.
std::optional<std::string> pluginSecret(const clientcore::Uuid& id);
// The two keychain items an identifier may have: its secret and a node's plugin secret.
enum class SecretKind { secret, pluginSecret };
// Stores `text` under the identifier's item of that kind. Throws StorageError(keychain).
void saveSecret(std::string_view text, const clientcore::Uuid& id, SecretKind kind);
// Deletes both items of the identifier; never fails.
void deleteSecrets(const clientcore::Uuid& id);

// The credential writes of one change of the profile, made together by apply().
class CredentialChanges {
   public:
    void save(std::string_view text, const clientcore::Uuid& id, SecretKind kind);
    // Both items of the identifier.
    void erase(const clientcore::Uuid& id);
    bool empty() const { return steps_.empty(); }

   private:
    struct Step {
        clientcore::Uuid id;
        SecretKind kind;
        std::optional<std::string> text;  // absent: the item goes
    };
    std::vector<Step> steps_;
    friend CredentialChanges apply(const CredentialChanges& changes);
};
// Makes the changes in order and returns the changes that undo them. Throws
// StorageError(keychain) when a write fails, having undone the changes made before it. An item
// that could not be read beforehand is left as the change wrote it.
CredentialChanges apply(const CredentialChanges& changes);

// The keychain behind the credential operations: the Secret Service unless replaced
// (tests; nullptr restores the Secret Service).
Keychain& keychain();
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

// The item of an identifier for `service` (the ".plugin" one for a plugin secret).
KeychainItem credentialItem(const clientcore::Uuid& id, SecretKind kind, std::string_view service);

// The new log text: `existing` plus `stamp` + two spaces + `text`, blank lines dropped,
// the last 150 kept, one final line feed.
std::string appendedLog(std::string_view existing, std::string_view stamp, std::string_view text);
// ISO 8601 in UTC, whole seconds: 2026-03-01T08:05:09Z.
std::string timeStamp(std::time_t time);

}  // namespace detail
}  // namespace SharedStorage
}  // namespace tavorin
