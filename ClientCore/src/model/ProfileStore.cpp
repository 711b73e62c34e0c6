// The profile document on disk: strict decoding and validation on every read, validation
// before every atomic write.
#include "clientcore/ProfileStore.h"

#include <cstddef>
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

// Each write of the node list's text: large enough that the writes cost nothing beside the
// encoding, small enough to be no weight in memory.
constexpr std::size_t nodesPieceLength = std::size_t{1} << 20;

// The profile's directory, made where missing, and taken away again unless the save that made
// it keeps it: a refused save changes nothing on disk.
class MadeDirectories {
   public:
    explicit MadeDirectories(const std::filesystem::path& directory) {
        if (directory.empty()) return;
        std::error_code error;
        for (std::filesystem::path missing = directory;
             !missing.empty() && !std::filesystem::exists(missing, error); missing = missing.parent_path()) {
            made_.push_back(missing);
            if (missing == missing.parent_path()) break;
        }
        std::filesystem::create_directories(directory, error);
        if (error) {
            removeMade();
            throw std::filesystem::filesystem_error("cannot create the profile directory", directory, error);
        }
    }
    MadeDirectories(const MadeDirectories&) = delete;
    MadeDirectories& operator=(const MadeDirectories&) = delete;
    ~MadeDirectories() { removeMade(); }
    void keep() { made_.clear(); }

   private:
    void removeMade() {
        // Deepest first; remove() leaves a directory that is not empty alone.
        for (const std::filesystem::path& directory : made_) {
            std::error_code ignored;
            std::filesystem::remove(directory, ignored);
        }
        made_.clear();
    }

    std::vector<std::filesystem::path> made_;
};

}  // namespace

class ProfileStore::LastNodes {
   public:
    using List = std::shared_ptr<const std::vector<NodeProfile>>;

    // What a check found of one list: its check, absent for a list none has seen. The list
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

    // Lets go of what was known before a new list's check is made: the two checks of 100,000
    // nodes would be held at once. A check of the old list is made again.
    void forget() {
        const std::lock_guard lock(mutex_);
        known_ = {};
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

namespace {

ProfileSnapshot decodeUnchecked(std::string_view text) {
    try {
        return decodeSnapshot(text);
    } catch (const json::JsonError&) {
        throwInvalidSnapshot();
    } catch (const nlohmann::json::exception&) {
        // The record readers report through JsonError; this keeps any slip of theirs inside.
        throwInvalidSnapshot();
    }
}

}  // namespace

ProfileSnapshot ProfileStore::decode(std::string_view text) {
    ProfileSnapshot snapshot = decodeUnchecked(text);
    Validation::snapshot(snapshot);
    return snapshot;
}

ProfileSnapshot ProfileStore::load() const {
    auto file = files::readNoFollow(url_, documentLimit_);
    switch (file.status) {
        case files::ReadStatus::ok: {
            ProfileSnapshot snapshot = decodeUnchecked(file.data);
            check(snapshot);
            return snapshot;
        }
        case files::ReadStatus::missing:
            return ProfileSnapshot::empty();
        case files::ReadStatus::tooLarge:
        case files::ReadStatus::notRegularFile:
        case files::ReadStatus::failed:
            break;
    }
    throwInvalidSnapshot();
}

void ProfileStore::check(const ProfileSnapshot& snapshot) const {
    LastNodes::Known nodes = lastNodes_->of(snapshot.nodes.shared());
    if (!nodes.checked) {
        lastNodes_->forget();
        nodes.checked = std::make_shared<const Validation::CheckedNodes>(*nodes.list);
        lastNodes_->remember(nodes);
    }
    Validation::snapshot(snapshot, *nodes.checked);
}

void ProfileStore::save(const ProfileSnapshot& snapshot) const { save(snapshot, Steps{}); }

void ProfileStore::save(const ProfileSnapshot& snapshot, const Steps& steps) const {
    check(snapshot);

    document::AroundNodes around;
    try {
        around = document::encodeAroundNodes(snapshot);
    } catch (const json::JsonError&) {
        // Text that is not UTF-8 cannot be written as JSON; such a profile is not storable.
        throwInvalidSnapshot();
    }
    // load() refuses a larger document unread: writing it would lock the user out of every node.
    std::size_t length = around.before.size() + around.after.size();
    if (length > documentLimit_) throwInvalidSnapshot();
    if (steps.checked) steps.checked();

    MadeDirectories made(url_.parent_path());

    // The node list's text goes to the disk as it is made: 27 MB at 100,000 nodes never whole
    // in memory. A refusal while it is made leaves the stored file as it was.
    const auto produce = [&](const files::PieceSink& write) {
        write(around.before);
        try {
            document::encodeNodes(snapshot.nodes, nodesPieceLength, [&](std::string_view piece) {
                length += piece.size();
                if (length > documentLimit_) throwInvalidSnapshot();
                write(piece);
            });
        } catch (const json::JsonError&) {
            throwInvalidSnapshot();
        }
        write(around.after);
        if (steps.written) steps.written();
    };
    if (const auto error = files::writeAtomically(url_, produce)) {
        throw std::filesystem::filesystem_error("cannot write the profile", url_, error);
    }
    made.keep();
}

}  // namespace clientcore
