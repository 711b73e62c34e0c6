#pragma once
// Where a screen's pictures keep their profiles: a shared directory of their own, removed when
// the tool ends, with an in-memory keychain and preferences and plain launch arguments in
// force; and the feature flags the sheets read.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "clientcore/Models.h"

namespace tavorin::screenshots {

// Removes `path` when the tool ends.
struct Scratch {
    std::filesystem::path path;
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Makes "<prefix><random>/shared" as the shared storage accepts it and puts it in force with
// an in-memory keychain, in-memory preferences and plain launch arguments; returns the parent.
inline std::filesystem::path makeScratchStorage(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path made = fs::temp_directory_path() / (prefix + clientcore::Uuid::random().text());
    fs::create_directories(made / "shared");
    fs::permissions(made / "shared", fs::perms::owner_all);
    SharedStorage::directoryOverride = made / "shared";
    SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
    Preferences::setStandard(std::make_shared<InMemoryPreferences>());
    LaunchArguments::setOverride(LaunchArguments({"tavorin-screenshots"}));
    return made;
}

// Features with the flag `key` on, owned by `owner`; the flags live as long as the tool.
inline ClientFeatures* featuresWith(QObject* owner, std::string_view key) {
    static std::map<std::string, InMemoryPreferences, std::less<>> flagsByKey;
    auto [found, made] = flagsByKey.try_emplace(std::string(key));
    if (made) found->second.setBoolean(key, true);
    return new ClientFeatures(found->second, LaunchArguments({"tavorin-screenshots"}),
                              ClientFeatures::Clock::now, owner);
}

}  // namespace tavorin::screenshots
