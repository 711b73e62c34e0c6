/*
 * Keeps each configuration as a JSON file in a directory named after its owner's numeric uid, and
 * reads them all back. On loading, the directory name supplies the uid, and the identifier stored
 * inside a file must equal the file's name. Loading skips what it cannot use, while saving stops
 * at the first failure and returns it.
 */
#include "ConfigurationFiles.h"

#include <sys/stat.h>

#include <QtGlobal>
#include <charconv>
#include <filesystem>

#include "Wire/Records.h"
#include "clientcore/support/AtomicFile.h"

namespace tavorin::daemon {
namespace {

namespace fs = std::filesystem;
namespace json = clientcore::json;

constexpr std::string_view fileSuffix = ".json";

// lstat does not follow links, so a symlink named like a uid does not count as a directory.
bool isPlainDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Tries mkdir first and inspects the path only if it exists already, so there is no gap between a
// check and the creation. An existing path must be a real directory of this process's user; looser
// or tighter permission bits are set to 0700.
std::error_code ensurePrivateDirectory(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return {errno, std::generic_category()};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::make_error_code(std::errc::not_a_directory);
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return {errno, std::generic_category()};
    return {};
}

// Accepts just the decimal form that std::to_string gives in save(): "1000" is read as 1000, while
// "01000", "+5", "12x", an empty name and a number too large for uid_t give nothing. So two
// directory names cannot stand for one uid.
std::optional<uid_t> uidOfName(const std::string& name) {
    uid_t uid = 0;
    const auto* end = name.data() + name.size();
    const auto [rest, error] = std::from_chars(name.data(), end, uid);
    if (error != std::errc() || rest != end || name.empty() || (name.size() > 1 && name[0] == '0'))
        return std::nullopt;
    return uid;
}

}  // namespace

ConfigurationFiles::ConfigurationFiles(std::string stateDirectory) : root_(std::move(stateDirectory)) {}

std::vector<StoredConfiguration> ConfigurationFiles::loadAll() const {
    std::vector<StoredConfiguration> found;
    std::error_code error;
    // With the error_code overload a root that does not exist yet gives an empty range, so the
    // result is empty and nothing is thrown.
    for (const auto& userEntry : fs::directory_iterator(root_, error)) {
        const auto uid = uidOfName(userEntry.path().filename().string());
        if (!uid || !isPlainDirectory(userEntry.path())) continue;
        std::error_code inner;
        for (const auto& fileEntry : fs::directory_iterator(userEntry.path(), inner)) {
            const auto name = fileEntry.path().filename().string();
            if (!name.ends_with(fileSuffix)) continue;
            const auto identifier = name.substr(0, name.size() - fileSuffix.size());
            const auto read = clientcore::files::readNoFollow(fileEntry.path(), maxFileBytes);
            try {
                // A failed read joins the JSON errors here, so one handler skips the file and the
                // walk goes on.
                if (read.status != clientcore::files::ReadStatus::ok) throw json::JsonError("unreadable");
                const auto value = json::parse(read.data);
                const json::ObjectReader reader(value);
                const auto stored = reader.uuid("identifier").text();
                // save() builds the path from the identifier, so a file under another name would
                // not be the one a later save replaces.
                if (stored != identifier) throw json::JsonError("identifier differs from the file name");
                found.push_back({*uid, stored, wire::configurationFieldsFromJson(reader.object("fields"))});
            } catch (const json::JsonError&) {
                qWarning("skipping unreadable configuration file %s", fileEntry.path().c_str());
            }
        }
    }
    return found;
}

std::error_code ConfigurationFiles::save(const StoredConfiguration& configuration) const {
    const json::Json value{{"identifier", configuration.identifier},
                           {"fields", wire::configurationFieldsToJson(configuration.fields)}};
    const auto text = json::dump(value);
    // Checked before any directory is made. loadAll() reads with the same bound, so a file written
    // here is not too large to load.
    if (text.size() > maxFileBytes) return std::make_error_code(std::errc::file_too_large);
    // The root comes first because mkdir does not create missing parents.
    if (auto error = ensurePrivateDirectory(root_)) return error;
    const fs::path directory = fs::path(root_) / std::to_string(configuration.uid);
    if (auto error = ensurePrivateDirectory(directory)) return error;
    return clientcore::files::writeAtomically(
        directory / (configuration.identifier + std::string(fileSuffix)), text, 0600);
}

}  // namespace tavorin::daemon
