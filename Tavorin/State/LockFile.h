#pragma once
// A lock file beside the files it covers: opened (made, mode 0600, when missing; never through
// a link) and flocked, waiting as long as another holder keeps it.
#include <filesystem>
#include <memory>
#include <system_error>

#include "clientcore/support/UniqueFd.h"

namespace tavorin {

// The open file with its flock taken (`operation`: LOCK_EX or LOCK_SH); nothing, with the
// cause in `error`, when it cannot be had.
std::unique_ptr<clientcore::UniqueFd> takeLockFile(const std::filesystem::path& path, int operation,
                                                   std::error_code& error);

}  // namespace tavorin
