/*
 * Hashes the node's serialised JSON, so whatever changes that text changes the fingerprint.
 */
#include "State/RecordFingerprint.h"

#include "clientcore/support/Json.h"

namespace tavorin::SharedStorage {

RecordFingerprint fingerprintOf(const clientcore::NodeProfile& node) {
    return clientcore::sha256(clientcore::json::dump(clientcore::toJson(node)));
}

}  // namespace tavorin::SharedStorage
