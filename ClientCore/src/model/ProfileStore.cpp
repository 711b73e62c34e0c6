// The profile document on disk: strict decoding and validation on every read, validation
// before every atomic write.
#include "clientcore/ProfileStore.h"

#include <string>
#include <system_error>
#include <utility>

#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Json.h"

namespace clientcore {
namespace {

[[noreturn]] void throwInvalidSnapshot() { throw ClientCoreError(ClientCoreError::Case::invalidSnapshot); }

}  // namespace

ProfileStore::ProfileStore(std::filesystem::path url, std::size_t documentLimit)
    : url_(std::move(url)), documentLimit_(documentLimit) {
    const std::string name = url_.filename().string();
    files::removeLeftoverTemporaries(url_.parent_path(),
                                     [&](std::string_view target) { return target == name; });
}

ProfileStore ProfileStore::inDirectory(const std::filesystem::path& directory) {
    return ProfileStore(directory / fileName);
}

ProfileSnapshot ProfileStore::decode(std::string_view text) {
    ProfileSnapshot snapshot;
    try {
        snapshot = decodeSnapshot(text);
    } catch (const json::JsonError&) {
        throwInvalidSnapshot();
    } catch (const nlohmann::json::exception&) {
        // The record readers report through JsonError; this keeps any slip of theirs inside.
        throwInvalidSnapshot();
    }
    Validation::snapshot(snapshot);
    return snapshot;
}

ProfileSnapshot ProfileStore::load() const {
    auto file = files::readNoFollow(url_, documentLimit_);
    switch (file.status) {
        case files::ReadStatus::ok:
            return decode(file.data);
        case files::ReadStatus::missing:
            return ProfileSnapshot::empty();
        case files::ReadStatus::tooLarge:
        case files::ReadStatus::notRegularFile:
        case files::ReadStatus::failed:
            break;
    }
    throwInvalidSnapshot();
}

void ProfileStore::save(const ProfileSnapshot& snapshot) const {
    Validation::snapshot(snapshot);

    std::string document;
    try {
        document = encodeSnapshot(snapshot);
    } catch (const json::JsonError&) {
        // Text that is not UTF-8 cannot be written as JSON; such a profile is not storable.
        throwInvalidSnapshot();
    }
    // load() refuses a larger document unread: writing it would lock the user out of every node.
    if (document.size() > documentLimit_) throwInvalidSnapshot();

    const auto directory = url_.parent_path();
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error)
            throw std::filesystem::filesystem_error("cannot create the profile directory", directory, error);
    }

    if (const auto error = files::writeAtomically(url_, document)) {
        throw std::filesystem::filesystem_error("cannot write the profile", url_, error);
    }
}

}  // namespace clientcore
