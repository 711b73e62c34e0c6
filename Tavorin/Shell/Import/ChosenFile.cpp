#include "Shell/Import/ChosenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "clientcore/support/UniqueFd.h"

namespace tavorin {

std::optional<QByteArray> readChosenFile(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO without a writer returns at once; the type is
    // checked on the open descriptor, so the file cannot be swapped after the check.
    const clientcore::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) return std::nullopt;

    // The file may grow after fstat: read at most one byte past the limit to notice.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(status.st_size) + 1);
    std::size_t total = 0;
    while (total <= limit) {
        if (total == static_cast<std::size_t>(bytes.size())) bytes.resize(static_cast<qsizetype>(limit) + 1);
        const ssize_t count =
            ::read(file.get(), bytes.data() + total, static_cast<std::size_t>(bytes.size()) - total);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        total += static_cast<std::size_t>(count);
    }
    if (total > limit) return std::nullopt;
    bytes.truncate(static_cast<qsizetype>(total));
    return bytes;
}

}  // namespace tavorin
