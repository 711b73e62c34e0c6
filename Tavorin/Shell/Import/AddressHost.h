#pragma once
// The host of an address as the import sheets show it: without IPv6 brackets, empty when the
// text does not parse as an address or names no host.
#include <string>
#include <string_view>

namespace tavorin {

std::string addressHost(std::string_view address);

}  // namespace tavorin
