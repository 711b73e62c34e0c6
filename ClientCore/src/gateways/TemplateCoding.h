#pragma once
// Rules shared by the template formats the managed service sends: key sets checked before any
// value is read, bounded response lists with unique ids, and compact writing in field order.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/support/Json.h"

namespace clientcore::templatecoding {

inline constexpr std::size_t maxResponseBytes = 131072;
inline constexpr std::size_t maxResponseItems = 200;

// Throws json::JsonError unless `value` is an object; ClientCoreError invalidProfile when it
// holds a key outside `allowed` or lacks one of `required`.
void requireKeys(const json::Json& value, std::initializer_list<std::string_view> allowed,
                 std::initializer_list<std::string_view> required);

// A present optional key must not hold null; throws json::JsonError when it does.
void refuseNull(const json::ObjectReader& reader, std::string_view key);

// Template names: 1...120 user-perceived characters after trimming.
bool nameFits(std::string_view name);
// Authentication groups: at most 256 user-perceived characters.
bool authGroupFits(std::string_view authGroup);

// Compact text; keys stay in insertion order. Throws json::JsonError for text that is not UTF-8.
std::string dumpOrdered(const nlohmann::ordered_json& value);

[[noreturn]] void invalidProfile();

// {"items": [...]}: the size is checked before parsing and the count before any item is
// decoded; ids must be unique. The order of the array is kept.
template <class Template>
std::vector<Template> decodeList(std::string_view body, Template (*decodeItem)(const json::Json&)) {
    if (body.size() > maxResponseBytes) invalidProfile();
    const json::Json document = json::parse(body);
    if (!document.is_object()) invalidProfile();
    requireKeys(document, {"items"}, {"items"});
    const json::Json& items = json::ObjectReader(document).array("items");
    if (items.size() > maxResponseItems) invalidProfile();

    std::vector<Template> decoded;
    decoded.reserve(items.size());
    std::unordered_set<std::int64_t> ids;
    for (const json::Json& item : items) {
        decoded.push_back(decodeItem(item));
        if (!ids.insert(decoded.back().id).second) invalidProfile();
    }
    return decoded;
}

}  // namespace clientcore::templatecoding
