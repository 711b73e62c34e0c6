#pragma once
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace clientcore::files {

// Whether a write waits until its data and name are on the disk (fsync), so that it survives
// a power loss; a file that is only read while the writer runs can do without the wait.
enum class Durability { synced, unsynced };

// Writes `data` to a temporary file beside `path` (mkstemp: "." + file name + ".XXXXXX"),
// fsyncs it, renames it over `path` and fsyncs the directory (neither fsync when unsynced).
// On any failure the previous file stays byte for byte and the temporary file is removed. A
// symlink at `path` is replaced, never written through. After success, leftover temporaries
// of `path` are removed (see below).
std::error_code writeAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600,
                                Durability durability = Durability::synced);
// The same for a file whose bytes are `pieces` one after the other, never joined in memory.
std::error_code writeAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                                mode_t mode = 0600, Durability durability = Durability::synced);
// Hands each piece of the file's bytes to the sink it is given.
using PieceSink = std::function<void(std::string_view piece)>;
// The same for a file whose bytes `produce` makes while it is written: each piece goes to the
// disk before the next is made, so a long file is never whole in memory. Pieces after a
// failed write are dropped. What `produce` throws ends the write as a failure does (the
// temporary file removed) and goes on to the caller.
std::error_code writeAtomically(const std::filesystem::path& path,
                                const std::function<void(const PieceSink&)>& produce, mode_t mode = 0600,
                                Durability durability = Durability::synced);

// Removes from `directory` the temporaries that writes cut short (a kill, a crash, a power
// loss) left behind, for each target file name `isTarget` accepts. Only regular files of the
// effective user named as writeAtomically names them, that no running write holds, are
// removed; a symlink is neither followed nor removed, nothing else is touched, and failures
// are skipped.
void removeLeftoverTemporaries(const std::filesystem::path& directory,
                               const std::function<bool(std::string_view target)>& isTarget);

// Whether a write failed for want of room: the disk is full (ENOSPC) or the user's quota is
// spent (EDQUOT). Retrying alone will not help then; freeing space will.
bool isOutOfSpace(const std::error_code& error);

enum class ReadStatus { ok, missing, tooLarge, notRegularFile, failed };

struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    std::string data;
};

// Reads a regular file opened with O_NOFOLLOW; refuses more than `maxBytes`.
ReadResult readNoFollow(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace clientcore::files
