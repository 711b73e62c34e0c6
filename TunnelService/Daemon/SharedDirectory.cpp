#include "SharedDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorin::daemon {

std::optional<int> openSharedDirectory(const std::string& path, uid_t owner) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // With a trailing slash the last component would be resolved, symlink or not, before
    // O_NOFOLLOW looks at it: "/home/u/link/" must read as "/home/u/link".
    std::string last = path;
    while (last.size() > 1 && last.back() == '/') last.pop_back();
    // O_NOFOLLOW refuses a symlink as the last component; fstat on the open descriptor checks
    // the very directory the tunnel gets, not whatever the path names a moment later.
    const int fd = ::open(last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner ||
        (info.st_mode & 07777) != 0700) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

}  // namespace tavorin::daemon
