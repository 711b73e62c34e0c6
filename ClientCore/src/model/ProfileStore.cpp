// The profile document on disk: strict decoding and validation on every read, validation
// before every atomic write.
#include "clientcore/ProfileStore.h"

#include <array>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Validation.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Json.h"
#include "model/CheckedNodes.h"
#include "model/ProfileDocument.h"

namespace clientcore {
namespace {

[[noreturn]] void throwInvalidSnapshot() { throw ClientCoreError(ClientCoreError::Case::invalidSnapshot); }

}  // namespace

class ProfileStore::LastNodes {
   public:
    using List = std::shared_ptr<const std::vector<NodeProfile>>;

    // What a save found of one list: its check, absent for a list no save has seen. The list
    // is held, so no other list can take its address while it is known, and it never changes
    // (SharedList copies a list that something else holds). Its text is not kept: 23 MB at
    // 100,000 nodes, where writing it again costs the saving worker some 30 ms.
    struct Known {
        List list;
        std::shared_ptr<const Validation::CheckedNodes> checked;
    };

    // What is known of `list`: nothing but the list unless it is the last one.
    Known of(List list) const {
        const std::lock_guard lock(mutex_);
        if (known_.list == list) return known_;
        return {std::move(list), nullptr};
    }

    void remember(Known known) {
        const std::lock_guard lock(mutex_);
        known_ = std::move(known);
    }

   private:
    mutable std::mutex mutex_;
    Known known_;
};

ProfileStore::ProfileStore(std::filesystem::path url, std::size_t documentLimit)
    : url_(std::move(url)), documentLimit_(documentLimit), lastNodes_(std::make_shared<LastNodes>()) {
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
    LastNodes::Known nodes = lastNodes_->of(snapshot.nodes.shared());
    if (!nodes.checked) nodes.checked = std::make_shared<const Validation::CheckedNodes>(*nodes.list);
    Validation::snapshot(snapshot, *nodes.checked);

    document::AroundNodes around;
    std::string nodesText;
    try {
        nodesText = document::encodeNodes(*nodes.list);
        around = document::encodeAroundNodes(snapshot);
    } catch (const json::JsonError&) {
        // Text that is not UTF-8 cannot be written as JSON; such a profile is not storable.
        throwInvalidSnapshot();
    }
    lastNodes_->remember(nodes);
    const std::array<std::string_view, 3> document{around.before, nodesText, around.after};
    // load() refuses a larger document unread: writing it would lock the user out of every node.
    if (document[0].size() + document[1].size() + document[2].size() > documentLimit_) throwInvalidSnapshot();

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
