/*
 * Fills a FileIdentity from a single lstat, with both times as nanosecond counts.
 */
#include "State/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace tavorin {
namespace {

std::int64_t nanoseconds(const timespec& time) {
    // Widened before the multiplication, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> identifyFile(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        // ENOTDIR, a file standing where a parent should be, does not count as absent.
        if (errno == ENOENT) return FileIdentity{};
        return std::nullopt;
    }
    return FileIdentity{
        true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace tavorin
