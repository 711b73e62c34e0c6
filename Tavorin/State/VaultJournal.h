#pragma once
// The credentials vault's journal: for each secret the last write replaced on a listed
// identifier, an entry of its own beside the secrets ("journal/<entry name>") that holds the
// fingerprint of the record the new secret belongs to and the secret it replaced, or that
// there was none. Reads never see these entries: no identifier is named so.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "State/CredentialChanges.h"
#include "clientcore/support/CredentialVaultFile.h"
#include "clientcore/support/Uuid.h"

namespace tavorin::vaultjournal {

struct Entry {
    SharedStorage::RecordFingerprint record{};
    std::optional<std::string> replaced;  // absent: the identifier had no such secret
};

std::string nameOf(std::string_view secretName);
// The secret's name an entry of the journal is for; nothing for the name of a secret.
std::optional<std::string_view> secretNameOf(std::string_view name);
bool holdsJournal(const clientcore::vault::Entries& entries);
// The journal's first entry: they all sort together, before the secrets' names that follow.
clientcore::vault::Entries::const_iterator firstEntry(const clientcore::vault::Entries& entries);

// Erases every entry of the journal from the draft.
void end(clientcore::vault::Draft& draft);

std::string encode(const Entry& entry);
// Nothing for bytes that encode() did not make.
std::optional<Entry> decode(std::string_view bytes);

// The identifier and kind of a secret's name, as SharedStorage::detail::entryName makes it.
std::optional<std::pair<clientcore::Uuid, SharedStorage::SecretKind>> secretOf(std::string_view name);

}  // namespace tavorin::vaultjournal
