#pragma once
// The shared directory a configuration names, opened for its tunnel only when it is a
// directory owned by the configuration's uid, mode 0700, and no symlink.
#include <sys/types.h>

#include <optional>
#include <string>

namespace tavorin::daemon {

// A descriptor of the directory (O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC; the caller closes it), or
// absent when it may not be used.
std::optional<int> openSharedDirectory(const std::string& path, uid_t owner);

}  // namespace tavorin::daemon
