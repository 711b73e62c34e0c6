#pragma once
// What tells one stored node record from another: the SHA-256 of its JSON form in
// "profiles.json". A change that replaces a listed node's secret carries the fingerprint of
// the record the new secret belongs to, so that after a crash the vault can tell from the
// profile on disk whether the new record (and so the new secret) landed. Subscriptions need
// none: their address is stored once, under an identifier of their own.
#include "clientcore/Models.h"
#include "clientcore/support/Sha256.h"

namespace tavorin::SharedStorage {

using RecordFingerprint = clientcore::Sha256Digest;

RecordFingerprint fingerprintOf(const clientcore::NodeProfile& node);

}  // namespace tavorin::SharedStorage
