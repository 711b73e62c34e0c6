#pragma once
// What tells one stored node or subscription record from another: the SHA-256 of its JSON
// form in "profiles.json". A change that replaces a listed identifier's secret carries the
// fingerprint of the record the new secret belongs to, so that after a crash the vault can
// tell from the profile on disk whether the new record (and so the new secret) landed.
#include "clientcore/Models.h"
#include "clientcore/support/Sha256.h"

namespace tavorin::SharedStorage {

using RecordFingerprint = clientcore::Sha256Digest;

RecordFingerprint fingerprintOf(const clientcore::NodeProfile& node);
RecordFingerprint fingerprintOf(const clientcore::SubscriptionProfile& subscription);

}  // namespace tavorin::SharedStorage
