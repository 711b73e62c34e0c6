#pragma once
// Changes to the stored credentials, applied together by Credentials::apply: one write of
// the vault for all of them, and the changes that undo them in return.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "State/RecordFingerprint.h"
#include "clientcore/support/Uuid.h"

namespace tavorin::SharedStorage {

// The two secrets an identifier may have: its own (a node's password, a subscription's
// address) and a node's plugin secret.
enum class SecretKind { secret, pluginSecret };

class CredentialChanges {
   public:
    struct Change {
        clientcore::Uuid id;
        SecretKind kind = SecretKind::secret;
        std::optional<std::string> text;  // absent: the secret goes
        // Of the record the new secret belongs to, when the identifier is listed already: the
        // vault keeps the secret it replaces until the profile holds that record.
        std::optional<RecordFingerprint> record;
    };

    // Stores `text` as the identifier's secret of that kind.
    void save(std::string_view text, const clientcore::Uuid& id, SecretKind kind);
    // The same, for a listed node whose record becomes the one of `record`.
    void replace(std::string_view text, const clientcore::Uuid& id, SecretKind kind,
                 const RecordFingerprint& record);
    // Removes both secrets of the identifier; removing what is not there is harmless.
    void erase(const clientcore::Uuid& id);
    // Removes the identifier's secret of that kind only.
    void erase(const clientcore::Uuid& id, SecretKind kind);

    // These changes but those of the identifier's secret of that kind.
    CredentialChanges without(const clientcore::Uuid& id, SecretKind kind) const;

    bool empty() const { return changes_.empty(); }
    // In the order they were made; a later change of the same secret wins.
    const std::vector<Change>& changes() const { return changes_; }

   private:
    std::vector<Change> changes_;
};

}  // namespace tavorin::SharedStorage
