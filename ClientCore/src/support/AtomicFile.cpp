#include "clientcore/support/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace clientcore::files {
namespace {

// mkstemp fills in these six characters with letters and digits.
constexpr std::string_view uniquePart = "XXXXXX";
constexpr int temporaryAttempts = 8;

std::error_code lastError() { return {errno, std::generic_category()}; }

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable.
std::error_code syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : lastError();
    ::close(fd);
    return error;
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The target file name of `name` when it is named as our temporaries are:
// "." + target + "." + the unique part.
std::optional<std::string_view> temporaryTarget(std::string_view name) {
    if (name.size() < uniquePart.size() + 3 || name.front() != '.') return std::nullopt;
    const std::size_t dot = name.size() - uniquePart.size() - 1;
    if (name[dot] != '.') return std::nullopt;
    for (const char c : name.substr(dot + 1))
        if (!isAsciiLetterOrDigit(c)) return std::nullopt;
    return name.substr(1, dot - 1);
}

// True while `name` (relative to `directoryFd`) is still the file open as `fd`.
bool stillNamed(int fd, int directoryFd, const char* name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(directoryFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A new temporary from `pattern`, its name in `temporary`, under an exclusive lock for as long
// as it is open: the lock tells leftover removal in any process that a write is running. One
// taken by such a removal in the instant before the lock is made again. On a file system
// without locks the write goes on unlocked, and leftover removal, which needs the lock, leaves
// every temporary there alone.
int lockedTemporary(const std::string& pattern, std::string& temporary) {
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        temporary = pattern;
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        (void)::flock(fd, LOCK_EX);
        if (stillNamed(fd, AT_FDCWD, temporary.c_str())) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Removes `name` when it is a regular file of this user that no running write holds.
void removeIfLeftover(int directoryFd, const char* name) {
    // O_NOFOLLOW: a symlink is never followed; O_NONBLOCK: a FIFO does not block the open.
    const int fd = ::openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, directoryFd, name))
        ::unlinkat(directoryFd, name, 0);
    ::close(fd);
}

}  // namespace

std::error_code writeAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode,
                                Durability durability) {
    return writeAtomically(path, std::span<const std::string_view>(&data, 1), mode, durability);
}

std::error_code writeAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                                mode_t mode, Durability durability) {
    return writeAtomically(
        path,
        [pieces](const PieceSink& write) {
            for (const std::string_view piece : pieces) write(piece);
        },
        mode, durability);
}

std::error_code writeAtomically(const std::filesystem::path& path,
                                const std::function<void(const PieceSink&)>& produce, mode_t mode,
                                Durability durability) {
    const bool synced = durability == Durability::synced;
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!path.has_filename()) return std::make_error_code(std::errc::is_a_directory);
    const std::string target = path.filename().string();
    std::string name(1, '.');
    name.append(target).append(1, '.').append(uniquePart);

    std::string temporary;
    const int fd = lockedTemporary((directory / name).string(), temporary);
    if (fd < 0) return lastError();
    std::error_code error;
    try {
        produce([fd, &error](std::string_view piece) {
            if (!error && !writeAll(fd, piece)) error = lastError();
        });
    } catch (...) {
        ::unlink(temporary.c_str());
        ::close(fd);
        throw;
    }
    if (!error && (::fchmod(fd, mode) != 0 || (synced && ::fsync(fd) != 0))) error = lastError();
    // rename replaces a symlink at `path` itself; the file it pointed to is never touched. The
    // lock is held until the rename is done.
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    ::close(fd);
    if (error) return error;
    removeLeftoverTemporaries(directory, [&](std::string_view candidate) { return candidate == target; });
    return synced ? syncDirectory(directory) : std::error_code();
}

bool isOutOfSpace(const std::error_code& error) {
    const std::error_condition condition = error.default_error_condition();
    return condition == std::errc::no_space_on_device ||
           condition == std::error_condition(EDQUOT, std::generic_category());
}

void removeLeftoverTemporaries(const std::filesystem::path& directory,
                               const std::function<bool(std::string_view target)>& isTarget) {
    const std::filesystem::path place = directory.empty() ? std::filesystem::path(".") : directory;
    const int directoryFd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) return;
    DIR* listing = ::fdopendir(directoryFd);
    if (listing == nullptr) {
        ::close(directoryFd);
        return;
    }
    // Names first: removing entries while the listing is read may make it skip others.
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (const auto target = temporaryTarget(name); target && isTarget(*target))
            leftovers.emplace_back(name);
    }
    for (const std::string& name : leftovers) removeIfLeftover(directoryFd, name.c_str());
    ::closedir(listing);  // closes directoryFd too
}

ReadResult readNoFollow(const std::filesystem::path& path, std::size_t maxBytes) {
    ReadResult result;
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            result.status = ReadStatus::missing;
        else if (errno == ELOOP)
            result.status = ReadStatus::notRegularFile;
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        result.status = ReadStatus::notRegularFile;
        return result;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        ::close(fd);
        result.status = ReadStatus::tooLarge;
        return result;
    }
    // The bound is checked again while reading: the file may have grown since fstat.
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return result;
        }
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (data.size() > maxBytes) {
            ::close(fd);
            result.status = ReadStatus::tooLarge;
            return result;
        }
    }
    ::close(fd);
    result.status = ReadStatus::ok;
    result.data = std::move(data);
    return result;
}

}  // namespace clientcore::files
