/*
 * Finds and checks the per-user directory, names the credential entries, keeps a short event log
 * and holds the process's keychain. directory() returns the override as it is, or hands the data
 * home and the process's user ids to userDirectory(), which creates what is missing, fills a new
 * directory from the group container and then checks the result. record() and logs() ask
 * directory() each time and turn its storage and file system errors into silence or a placeholder
 * text. The chosen keychain is shared by all threads under a mutex of its own.
 */
#include "State/SharedStorage.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "BuildInfo.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Platform/SecretServiceKeychain.h"
#include "State/StateLog.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

StorageError::StorageError(Case errorCase) : StorageError(errorCase, {}) {}

// The base is initialised before the members, so the message reads asideName before the last
// initialiser moves it away.
StorageError::StorageError(Case errorCase, std::string asideName)
    : Error(localized(messageKey(errorCase), {asideName})),
      case_(errorCase),
      asideName_(std::move(asideName)) {}

StorageError StorageError::keptAside(std::string asideName) {
    return StorageError(Case::keptAside, std::move(asideName));
}

std::string_view StorageError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::unavailable:
            return "共享存储不可用，请检查 App Group 签名配置。";
        case Case::keychain:
            return "无法访问节点凭据，请检查 Keychain 权限或重新导入节点。";
        case Case::root:
            return "Pellux 以桌面用户的身份运行，不能以 root 运行。请以你自己的用户重新打开 Pellux。";
        case Case::keptAside:
            return "节点凭据文件无法打开，已另存为 %@。请重新导入节点。";
        case Case::outOfSpace:
            return outOfSpaceKey;
    }
    return {};
}

namespace SharedStorage {
namespace {

namespace fs = std::filesystem;

// The log holds 150 short lines; anything far larger is not ours and reads as empty.
constexpr std::size_t eventLogReadLimit = 1 << 20;

// Guards chosenKeychain, where null means that the next sharedKeychain() call makes the Secret
// Service one.
std::mutex keychainMutex;
std::shared_ptr<Keychain> chosenKeychain;

fs::path eventLogPath(const fs::path& directory) { return directory / std::string(eventLogFileName); }

// The log as text; missing, unreadable or not UTF-8 gives nullopt.
std::optional<std::string> readEventLog(const fs::path& directory) {
    clientcore::files::ReadResult read =
        clientcore::files::readNoFollow(eventLogPath(directory), eventLogReadLimit);
    // One invalid byte rejects the whole text, so the next record() starts the log afresh.
    if (read.status != clientcore::files::ReadStatus::ok || !clientcore::unicode::isValidUTF8(read.data))
        return std::nullopt;
    return std::move(read.data);
}

// Root may write into an overridden directory: the file then belongs to the directory's
// owner, so that the user's own process can rewrite it.
void handOverToOwner(const fs::path& file, const fs::path& directory) {
    // Without root's rights the file could not be given to another user, so there is nothing to
    // do.
    if (::geteuid() != 0) return;
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return;
    (void)::lchown(file.c_str(), info.st_uid, info.st_gid);
}

// mkdir of each missing component, 0700, so that a fresh data directory is private.
void createParents(const fs::path& parent) {
    fs::path partial;
    for (const fs::path& component : parent) {
        // Grows from the root downwards: "/home", "/home/u", "/home/u/.local" and so on, as mkdir
        // makes one level at a time.
        partial /= component;
        struct stat info {};
        // stat follows links, so a parent that is a link to a directory is accepted, unlike the
        // shared directory itself.
        if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        // EEXIST covers another process making the component after the stat. A plain file in its
        // place passes here too, and the next mkdir below it then fails with ENOTDIR.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw fs::filesystem_error("cannot create the data directory", partial,
                                       std::error_code(errno, std::generic_category()));
    }
}

}  // namespace

namespace detail {

std::optional<fs::path> dataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // The password database stands in for a HOME that is unset or relative. The entry lies in
        // static storage that a later lookup may overwrite; the return below copies the path out
        // of it.
        const passwd* account = ::getpwuid(::getuid());
        if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/')
            return std::nullopt;
        home = account->pw_dir;
    }
    return fs::path(home) / ".local" / "share";
}

GroupContainer buildGroupContainer() { return {buildinfo::appGroupIdentifier, buildinfo::appGroupContainer}; }

fs::path userDirectory(const fs::path& parent, uid_t effectiveUid, uid_t realUid,
                       const GroupContainer& container) {
    if (effectiveUid == 0) throw StorageError(StorageError::Case::root);
    // For real uid 1000 this is ".pellux-1000".
    const fs::path path = parent / (".pellux-" + std::to_string(realUid));

    struct stat info {};
    // lstat examines a link itself, so a link at this path fails the directory test below, even
    // one that leads to a good directory.
    if (::lstat(path.c_str(), &info) != 0) {
        // ENOTDIR: a file stands where a parent should be; creating will report it.
        if (errno != ENOENT && errno != ENOTDIR) throw StorageError(StorageError::Case::unavailable);
        createParents(parent);
        // Of several processes arriving here together, mkdir succeeds for one, and that one
        // migrates. Later calls find the directory and skip this branch, so entries that failed to
        // copy are not tried again.
        if (::mkdir(path.c_str(), 0700) == 0) {
            migrateGroupContainer(container, path);
        } else if (errno != EEXIST) {
            // Someone else's directory made in the meantime is examined below like any other.
            throw fs::filesystem_error("cannot create the shared directory", path,
                                       std::error_code(errno, std::generic_category()));
        }
        // The first lstat failed and left nothing usable in `info`; the checks below need the
        // directory as it is now, whoever made it.
        if (::lstat(path.c_str(), &info) != 0) throw StorageError(StorageError::Case::unavailable);
    }
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused just as 0755 is.
    if (!S_ISDIR(info.st_mode) || info.st_uid != realUid || (info.st_mode & 07777) != 0700)
        throw StorageError(StorageError::Case::unavailable);
    return path;
}

void migrateGroupContainer(const GroupContainer& container, const fs::path& destination) {
    if (container.identifier.empty() || container.path.empty()) return;
    std::error_code error;
    fs::directory_iterator entries(container.path, error);
    if (error) return;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name == "Library" || name.starts_with('.')) continue;
        // Each entry has its own error, so one that cannot be copied does not hold back the rest.
        std::error_code ignored;
        // Links are copied as links, never followed out of the container.
        fs::copy(entry.path(), destination / name,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ignored);
    }
}

std::string entryName(const clientcore::Uuid& id, SecretKind kind) {
    std::string name = id.text();
    // The suffix keeps the two secrets of one identifier apart.
    if (kind == SecretKind::pluginSecret) name += ".plugin";
    return name;
}

namespace {

KeychainItem itemOfAccount(std::string_view service, std::string account) {
    KeychainItem item{std::string(service), std::move(account), std::nullopt};
    // Without a group in the build, accessGroup stays absent instead of becoming an empty string.
    if (const std::string_view group = buildinfo::sharedKeychainGroup; !group.empty())
        item.accessGroup = std::string(group);
    return item;
}

}  // namespace

KeychainItem credentialItem(const clientcore::Uuid& id, SecretKind kind, std::string_view service) {
    return itemOfAccount(service, entryName(id, kind));
}

KeychainItem vaultKeyItem(std::string_view service) {
    // This account is no UUID text, so it cannot meet a name made by entryName().
    return itemOfAccount(service, std::string(vaultKeyAccount));
}

std::string vaultFileName(std::string_view service) { return std::string(service) + ".vault"; }

std::string appendedLog(std::string_view existing, std::string_view stamp, std::string_view text) {
    // The new line is added before splitting, so it counts towards the limit. The views collected
    // below point into this string, which must stay unchanged until `out` is built.
    std::string whole(existing);
    whole.append(stamp).append("  ").append(text).push_back('\n');

    std::vector<std::string_view> lines;
    std::string_view rest(whole);
    while (!rest.empty()) {
        // A line feed inside `text` splits it here: "a\nb" becomes two lines, the second without a
        // stamp, and each counts towards the limit.
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        // The npos case needs its own branch: npos + 1 wraps to 0, which would give the same text
        // again and never end the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // 151 lines give 1, which drops the oldest; 3 lines give 0. The comparison comes first because
    // the unsigned subtraction would wrap for a short log.
    const std::size_t first = lines.size() > eventLogLineLimit ? lines.size() - eventLogLineLimit : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) out.append(lines[i]).push_back('\n');
    return out;
}

std::string timeStamp(std::time_t time) {
    std::tm utc{};
    char text[32] = {};
    // A time whose year does not fit gives an empty stamp.
    if (::gmtime_r(&time, &utc) == nullptr) return {};
    // A four-digit year makes 20 characters, well within the buffer.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace detail

fs::path directory() {
    // Returned before the root check, so a process running as root can work in an overridden
    // directory.
    if (directoryOverride) return *directoryOverride;
    const std::optional<fs::path> parent = detail::dataHome();
    if (!parent) throw StorageError(StorageError::Case::unavailable);
    return detail::userDirectory(*parent, ::geteuid(), ::getuid(), detail::buildGroupContainer());
}

void record(std::string_view text) {
    fs::path shared;
    try {
        shared = directory();
    } catch (const StorageError&) {
        return;
    } catch (const fs::filesystem_error&) {
        return;
    }
    std::error_code ignored;
    // Matters for an overridden directory, which nothing has created or checked yet; the per-user
    // one exists by now.
    fs::create_directories(shared, ignored);
    const std::string existing = readEventLog(shared).value_or(std::string());
    const std::string updated = detail::appendedLog(existing, detail::timeStamp(std::time(nullptr)), text);
    const fs::path file = eventLogPath(shared);
    if (clientcore::files::writeAtomically(file, updated)) return;
    handOverToOwner(file, shared);
}

std::string logs() {
    fs::path shared;
    try {
        shared = directory();
    } catch (const StorageError&) {
        return localized("日志存储不可用");
    } catch (const fs::filesystem_error&) {
        return localized("日志存储不可用");
    }
    // A log that is readable but empty comes back as empty text; the placeholder is for one that
    // cannot be read.
    if (std::optional<std::string> text = readEventLog(shared)) return std::move(*text);
    return localized("暂无连接事件");
}

std::shared_ptr<Keychain> sharedKeychain() {
    const std::lock_guard lock(keychainMutex);
    // Made at first use and under the lock, so threads that arrive together share one object.
    if (!chosenKeychain) chosenKeychain = std::make_shared<SecretServiceKeychain>();
    return chosenKeychain;
}

// The reference owns nothing: setKeychain() may destroy the object behind it. A caller that keeps
// the keychain longer takes sharedKeychain().
Keychain& keychain() { return *sharedKeychain(); }

void setKeychain(std::shared_ptr<Keychain> backend) {
    const std::lock_guard lock(keychainMutex);
    chosenKeychain = std::move(backend);
}

}  // namespace SharedStorage
}  // namespace tavorin
