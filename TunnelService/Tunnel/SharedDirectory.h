#pragma once
// The user's shared directory as the service vetted and opened it (a descriptor): the profile
// document and the rule-set files are read through it without following any symlink. The
// engine gets private copies of the rule-set files, never a path into the user's directory.
#include <filesystem>
#include <optional>
#include <string>

#include "clientcore/Models.h"
#include "clientcore/support/UniqueFd.h"

namespace tavorin::tunnel {

class SharedDirectory {
   public:
    // The folder of the shared directory holding the downloaded rule-set files.
    static constexpr std::string_view ruleSetFolder = "RuleSets";

    // Takes ownership of `fd`; -1: the configuration names no shared directory.
    explicit SharedDirectory(int fd);

    // "profiles.json" as the core's store reads it: a missing file is the empty profile.
    // Throws ClientCoreError(invalidSnapshot) for an unreadable or invalid document, and
    // TunnelError without a directory.
    clientcore::ProfileSnapshot loadProfile() const;

    // Copies the rule-set files the settings need into `destination` (a private directory).
    // A file that is missing or not a regular file is left out: the engine then names it.
    void copyRuleSets(const clientcore::ClientSettings& settings,
                      const std::filesystem::path& destination) const;

   private:
    // Absent when the file does not exist. Throws TunnelError when it cannot be read.
    std::optional<std::string> read(int directory, const std::string& name, std::size_t maxBytes) const;

    clientcore::UniqueFd fd_;
};

}  // namespace tavorin::tunnel
