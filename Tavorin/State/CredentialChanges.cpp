#include "State/CredentialChanges.h"

namespace tavorin::SharedStorage {

void CredentialChanges::save(std::string_view text, const clientcore::Uuid& id, SecretKind kind) {
    changes_.push_back({id, kind, std::string(text)});
}

void CredentialChanges::erase(const clientcore::Uuid& id) {
    erase(id, SecretKind::secret);
    erase(id, SecretKind::pluginSecret);
}

void CredentialChanges::erase(const clientcore::Uuid& id, SecretKind kind) {
    changes_.push_back({id, kind, std::nullopt});
}

}  // namespace tavorin::SharedStorage
