#pragma once
// Whether the stored secret of one node may serve another, and the per-kind defaults the
// screens show. Pure; never throws.
#include <cstdint>
#include <string_view>

#include "clientcore/Models.h"

namespace clientcore::CredentialReuse {

// Same user name (both absent, or equal) and the same endpoint.
bool compatible(const NodeProfile& source, const NodeProfile& target);
// Same kind, normalised host and port, method, effective options and server name, auth group,
// and pin (ignoring case), whatever the user names. Names and test addresses take no part.
bool matchesEndpoint(const NodeProfile& source, const NodeProfile& target);

}  // namespace clientcore::CredentialReuse

namespace clientcore::ConnectionDefaults {

std::string_view label(ProxyKind kind);
std::int64_t port(ProxyKind kind);

}  // namespace clientcore::ConnectionDefaults
