#pragma once
// A shared directory of its own for a test, so that the credentials vault of one suite never
// meets another's (suites run side by side with keys of their own). Sets directoryOverride
// while alive and removes the directory after.
#include <filesystem>
#include <system_error>

#include "State/SharedStorage.h"
#include "clientcore/support/Uuid.h"

namespace tavorin::test {

class ScratchSharedDirectory {
   public:
    ScratchSharedDirectory()
        : path_(std::filesystem::temp_directory_path() /
                ("pellux-shared-" + clientcore::Uuid::random().text())) {
        std::filesystem::create_directories(path_);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        SharedStorage::directoryOverride = path_;
    }
    ~ScratchSharedDirectory() {
        SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchSharedDirectory(const ScratchSharedDirectory&) = delete;
    ScratchSharedDirectory& operator=(const ScratchSharedDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
};

}  // namespace tavorin::test
