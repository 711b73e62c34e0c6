#pragma once
// Subscription content (link lists, their Base64 form, Clash YAML) to checked nodes, and the
// merge of a refreshed or deleted subscription into the profile. Pure and synchronous.
#include <cstddef>
#include <string_view>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"
#include "clientcore/ProfileStore.h"

namespace clientcore::SubscriptionParser {

inline constexpr std::size_t maxBytes = 2'097'152;
inline constexpr std::size_t maxNodes = 1000;

// The nodes of the content in content order, all or nothing. Throws SubscriptionError
// (tooLarge, invalidContent, tooManyNodes, or the Clash reader's own case).
std::vector<ImportedNode> parse(std::string_view bytes);

}  // namespace clientcore::SubscriptionParser

namespace clientcore::SubscriptionMerge {

// Both check the profile they start from and the one they make. With `store`, the store that
// will save the result checks them: it knows the node list it loaded or saved last, and the
// save then knows the result's.

// The profile after a refresh: the subscription's old nodes replaced by `nodes` (each with
// a new identifier), the record stored with their identifiers and `updatedAt`, the selection
// carried over to the matching new node. Throws SubscriptionError(invalidContent).
ProfileSnapshot replacing(const ProfileSnapshot& snapshot, const SubscriptionProfile& subscription,
                          const std::vector<NodeProfile>& nodes, Timestamp updatedAt,
                          const ProfileStore* store = nullptr);

// The profile without the subscription `id` and its nodes. Throws
// SubscriptionError(invalidContent), also when no subscription has that identifier.
ProfileSnapshot removing(const Uuid& id, const ProfileSnapshot& snapshot,
                         const ProfileStore* store = nullptr);

}  // namespace clientcore::SubscriptionMerge
