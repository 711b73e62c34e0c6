#include "clientcore/support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace clientcore::files {
namespace {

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

}  // namespace

std::error_code writeAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!path.has_filename()) return std::make_error_code(std::errc::is_a_directory);
    const std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    if (!writeAll(fd, data) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    // rename replaces a symlink at `path` itself; the file it pointed to is never touched.
    if (!error && ::rename(temporary.data(), path.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.data());
        return error;
    }
    return syncDirectory(directory);
}

ReadResult readNoFollow(const std::filesystem::path& path, std::size_t maxBytes) {
    ReadResult result;
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) result.status = ReadStatus::missing;
        else if (errno == ELOOP) result.status = ReadStatus::notRegularFile;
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
