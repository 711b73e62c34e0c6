#include "State/RecordFingerprint.h"

#include "clientcore/support/Json.h"

namespace tavorin::SharedStorage {

RecordFingerprint fingerprintOf(const clientcore::NodeProfile& node) {
    return clientcore::sha256(clientcore::json::dump(clientcore::toJson(node)));
}

RecordFingerprint fingerprintOf(const clientcore::SubscriptionProfile& subscription) {
    return clientcore::sha256(clientcore::json::dump(clientcore::toJson(subscription)));
}

}  // namespace tavorin::SharedStorage
