/*
 * Names, finds, encodes and removes the journal entries kept among the vault's other entries under
 * a common name prefix. The entries are ordered by name, so the journal is one unbroken run that
 * starts at firstEntry and ends where secretNameOf gives none. encode and decode must agree on the
 * byte layout.
 */
#include "State/VaultJournal.h"

#include <algorithm>

#include "State/SharedStorage.h"

namespace tavorin::vaultjournal {
namespace {

constexpr std::string_view prefix = "journal/";
constexpr char hadSecret = 's';
constexpr char hadNone = '-';

}  // namespace

std::string nameOf(std::string_view secretName) { return std::string(prefix).append(secretName); }

std::optional<std::string_view> secretNameOf(std::string_view name) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    return name;
}

bool holdsJournal(const clientcore::vault::Entries& entries) {
    const auto first = entries.lower_bound(prefix);
    // lower_bound may land on a later name outside the journal, hence the prefix test.
    return first != entries.end() && first->first.starts_with(prefix);
}

clientcore::vault::Entries::const_iterator firstEntry(const clientcore::vault::Entries& entries) {
    return entries.lower_bound(prefix);
}

void end(clientcore::vault::Draft& draft) {
    // Walks the base while erasing from the draft, so the loop relies on erase leaving base()
    // unchanged.
    const clientcore::vault::Entries& stored = draft.base();
    for (auto held = firstEntry(stored); held != stored.end() && secretNameOf(held->first); ++held)
        draft.erase(held->first);
}

// The fingerprint, a mark for whether a secret was replaced, then that secret.
std::string encode(const Entry& entry) {
    std::string bytes(entry.record.begin(), entry.record.end());
    // The mark keeps an empty replaced secret ('s' and nothing after it) apart from none ('-').
    bytes.push_back(entry.replaced ? hadSecret : hadNone);
    if (entry.replaced) bytes.append(*entry.replaced);
    return bytes;
}

std::optional<Entry> decode(std::string_view bytes) {
    Entry entry;
    // Equal size is too short as well: the mark needs one more byte.
    if (bytes.size() <= entry.record.size()) return std::nullopt;
    std::copy_n(bytes.begin(), entry.record.size(), entry.record.begin());
    bytes.remove_prefix(entry.record.size());
    const char mark = bytes.front();
    bytes.remove_prefix(1);
    if (mark == hadSecret) {
        entry.replaced = std::string(bytes);
    } else if (mark != hadNone || !bytes.empty()) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::pair<clientcore::Uuid, SharedStorage::SecretKind>> secretOf(std::string_view name) {
    constexpr std::string_view pluginSuffix = ".plugin";
    std::string_view text = name;
    SharedStorage::SecretKind kind = SharedStorage::SecretKind::secret;
    if (text.ends_with(pluginSuffix)) {
        text.remove_suffix(pluginSuffix.size());
        kind = SharedStorage::SecretKind::pluginSecret;
    }
    const std::optional<clientcore::Uuid> id = clientcore::Uuid::parse(text);
    // Rebuilding the name refuses spellings that parse as a UUID but differ from what entryName
    // writes.
    if (!id || SharedStorage::detail::entryName(*id, kind) != name) return std::nullopt;
    return std::pair(*id, kind);
}

}  // namespace tavorin::vaultjournal
