#pragma once
// The saved configurations on disk: <state directory>/<uid>/<UUID>.json, one file each,
// directories 0700 and files 0600, every write atomic. Nothing secret is ever written here.
#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

#include "Records/TunnelRecords.h"

namespace tavorin::daemon {

struct StoredConfiguration {
    uid_t uid = 0;
    std::string identifier;
    TunnelConfigurationFields fields;
};

class ConfigurationFiles {
   public:
    // The one bound of a configuration file, for saving and loading alike.
    static constexpr std::size_t maxFileBytes = 256 * 1024;

    explicit ConfigurationFiles(std::string stateDirectory);

    // Every readable configuration of every uid. A file that cannot be read is skipped and
    // logged by name.
    std::vector<StoredConfiguration> loadAll() const;
    // std::errc::file_too_large (nothing written) past maxFileBytes.
    std::error_code save(const StoredConfiguration& configuration) const;

   private:
    std::string root_;
};

}  // namespace tavorin::daemon
