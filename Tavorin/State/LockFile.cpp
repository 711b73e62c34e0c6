/*
 * Opens the lock file and flocks it through the same descriptor; the caller keeps the returned
 * object for as long as it needs the lock.
 */
#include "State/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tavorin {

std::unique_ptr<clientcore::UniqueFd> takeLockFile(const std::filesystem::path& path, int operation,
                                                   std::error_code& error) {
    auto file = std::make_unique<clientcore::UniqueFd>(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Stays -1 when the open fails, so both failures leave by one exit with their own errno.
    int locked = -1;
    if (file->get() >= 0) {
        do {
            // A signal can interrupt the wait, which then starts again.
            locked = ::flock(file->get(), operation);
        } while (locked != 0 && errno == EINTR);
    }
    if (locked != 0) {
        error.assign(errno, std::system_category());
        return nullptr;
    }
    error.clear();
    return file;
}

}  // namespace tavorin
