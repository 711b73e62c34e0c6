#pragma once
// Reads and writes the whole profile as one JSON document ("profiles.json"). Every load reads
// the file, every save writes it whole, validated first and replaced atomically so that a
// reader in another process sees the old or the new document, never a partial one.
//
// A save or check of a snapshot whose node list is the one the store loaded, saved or checked
// last (the same shared list, see SharedList) does not check those nodes again: the store
// keeps its check of that list (at 100,000 nodes, some 8 MB). Everything else is checked as
// for any other list, and the file holds the same bytes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "clientcore/Models.h"

namespace clientcore {

class ProfileStore {
   public:
    static constexpr std::string_view fileName = "profiles.json";
    // A document beyond this is refused unread; a full profile stays far below it.
    static constexpr std::size_t maxDocumentBytes = 64u << 20;

    // Opening the store removes what saves cut short left in its directory: temporaries of its
    // own document only. `documentLimit` bounds what load() reads and save() writes alike.
    explicit ProfileStore(std::filesystem::path url, std::size_t documentLimit = maxDocumentBytes);
    // The store on "profiles.json" inside `directory`; the caller owns the directory's policy.
    static ProfileStore inDirectory(const std::filesystem::path& directory);

    const std::filesystem::path& url() const noexcept { return url_; }

    // The stored profile, or the empty profile when no file exists (nothing is written then).
    // Throws ClientCoreError(invalidSnapshot) for anything unreadable or invalid; never repairs.
    ProfileSnapshot load() const;

    // Validates, creates the containing directories, and replaces the file atomically.
    // Throws ClientCoreError(invalidSnapshot) for a snapshot that fails validation, cannot be
    // encoded or encodes to more than the document limit (what load() would refuse),
    // std::filesystem::filesystem_error for a platform failure. Any failure leaves the previous
    // file byte for byte.
    void save(const ProfileSnapshot& snapshot) const;
    // The same, and what its caller does at two moments of it: `checked` once the snapshot
    // passed the checks, before anything is written; `written` once the new document is
    // written, before it replaces the file. Either may throw to refuse the save, which then
    // leaves the file as it was and throws what they threw.
    struct Steps {
        std::function<void()> checked;
        std::function<void()> written;
    };
    void save(const ProfileSnapshot& snapshot, const Steps& steps) const;

    // The profile checks a save makes, without the encoding's (text that is not UTF-8) or the
    // write: throws ClientCoreError(invalidSnapshot). What they find of the node list serves
    // the next check or save of the same list, as a load's does.
    void check(const ProfileSnapshot& snapshot) const;

    // The document text to a validated snapshot: what load() does with the file's bytes.
    static ProfileSnapshot decode(std::string_view text);

   private:
    // What the store knows of the node list it saved last; copies of the store share it, and
    // may save on different threads.
    class LastNodes;

    std::filesystem::path url_;
    std::size_t documentLimit_;
    std::shared_ptr<LastNodes> lastNodes_;
};

}  // namespace clientcore
