#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace clientcore::files {

// Writes `data` to a temporary file beside `path` (mkstemp), fsyncs it, renames it over
// `path` and fsyncs the directory. On any failure the previous file stays byte for byte and
// the temporary file is removed. A symlink at `path` is replaced, never written through.
std::error_code writeAtomically(const std::filesystem::path& path, std::string_view data,
                                mode_t mode = 0600);

enum class ReadStatus { ok, missing, tooLarge, notRegularFile, failed };

struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    std::string data;
};

// Reads a regular file opened with O_NOFOLLOW; refuses more than `maxBytes`.
ReadResult readNoFollow(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace clientcore::files
