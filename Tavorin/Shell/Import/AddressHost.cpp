/*
 * Parses the address and takes its host; a failed parse returns early, and an absent host falls
 * back through value_or().
 */
#include "Shell/Import/AddressHost.h"

#include "clientcore/support/Url.h"

namespace tavorin {

std::string addressHost(std::string_view address) {
    const auto components = clientcore::url::parse(address);
    if (!components) return {};
    return components->hostWithoutBrackets().value_or(std::string());
}

}  // namespace tavorin
