/*
 * Appends each request to an ordered list without merging, so a save followed by an erase of one
 * secret stays as two entries.
 */
#include "State/CredentialChanges.h"

namespace tavorin::SharedStorage {

void CredentialChanges::save(std::string_view text, const clientcore::Uuid& id, SecretKind kind) {
    changes_.push_back({id, kind, std::string(text), std::nullopt});
}

void CredentialChanges::replace(std::string_view text, const clientcore::Uuid& id, SecretKind kind,
                                const RecordFingerprint& record) {
    // The record lets CredentialVault::apply journal the secret being replaced; a later save of
    // the same secret cancels that.
    changes_.push_back({id, kind, std::string(text), record});
}

void CredentialChanges::erase(const clientcore::Uuid& id) {
    erase(id, SecretKind::secret);
    erase(id, SecretKind::pluginSecret);
}

void CredentialChanges::erase(const clientcore::Uuid& id, SecretKind kind) {
    changes_.push_back({id, kind, std::nullopt, std::nullopt});
}

CredentialChanges CredentialChanges::without(const clientcore::Uuid& id, SecretKind kind) const {
    CredentialChanges kept;
    // Every match is left out, not just the last, or an earlier change of that secret would take
    // effect again.
    for (const Change& change : changes_)
        if (change.id != id || change.kind != kind) kept.changes_.push_back(change);
    return kept;
}

}  // namespace tavorin::SharedStorage
