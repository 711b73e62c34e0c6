#pragma once
// Clash YAML documents to imported nodes, all or nothing. The YAML is hostile input: every
// token passes the pre-scan's bounds as it is read, and every scalar is read as text.
#include <cstddef>
#include <string_view>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"

namespace clientcore::ClashImporter {

inline constexpr std::size_t maxEntries = 1000;

// The nodes of the "proxies" list in order, each with its secret beside it. Throws
// SubscriptionError: invalidContent, tooLarge (nesting, token count) or tooManyNodes.
std::vector<ImportedNode> parse(std::string_view text);

}  // namespace clientcore::ClashImporter
