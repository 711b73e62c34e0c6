#pragma once
// What tells one file at a path from another, cheaply: a file replaced or rewritten by another
// process has another identity.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavorin {

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file at `file`, a link not followed; one that does not exist has `exists` false. Nothing
// when it cannot be examined (errno says why).
std::optional<FileIdentity> identifyFile(const std::filesystem::path& file);

}  // namespace tavorin
