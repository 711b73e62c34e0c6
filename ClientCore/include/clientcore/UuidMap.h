#pragma once
// A map from UUID to value that keeps its entries in the order their keys were first added.
// Equality ignores that order. On the tunnel link such a map is a flat JSON array that
// alternates key and value: an odd length or a key that is not a UUID text makes it
// unreadable, a repeated key's later value wins, and an empty map is [].
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "clientcore/TunnelJson.h"
#include "clientcore/support/Uuid.h"

namespace clientcore {

template <typename Value>
class UuidMap {
   public:
    using Entry = std::pair<Uuid, Value>;

    // Adds the key at the end, or replaces the value of a key already present (in place).
    void set(const Uuid& key, Value value) {
        const auto [found, added] = positions_.try_emplace(key, entries_.size());
        if (added)
            entries_.emplace_back(key, std::move(value));
        else
            entries_[found->second].second = std::move(value);
    }

    const Value* find(const Uuid& key) const {
        const auto found = positions_.find(key);
        return found == positions_.end() ? nullptr : &entries_[found->second].second;
    }

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    friend bool operator==(const UuidMap& a, const UuidMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.entries_) {
            const Value* other = b.find(key);
            if (other == nullptr || !(*other == value)) return false;
        }
        return true;
    }

   private:
    std::vector<Entry> entries_;
    std::unordered_map<Uuid, std::size_t> positions_;
};

namespace json {

// Reads the flat array form; `readValue` turns one value element into a Value.
template <typename Value, typename ReadValue>
UuidMap<Value> asUuidMap(const Json& value, std::string_view what, ReadValue readValue) {
    if (!value.is_array()) throw JsonError(std::string(what) + ": expected an array");
    if (value.size() % 2 != 0) throw JsonError(std::string(what) + ": odd number of elements");
    UuidMap<Value> map;
    for (std::size_t index = 0; index < value.size(); index += 2)
        map.set(asUuid(value[index], what), readValue(value[index + 1]));
    return map;
}

// Writes the flat array form in the map's order, keys as upper-case UUID text.
template <typename Value, typename WriteValue>
OrderedJson uuidMapJson(const UuidMap<Value>& map, WriteValue writeValue) {
    OrderedJson array = OrderedJson::array();
    for (const auto& [key, value] : map.entries()) {
        array.push_back(key.text());
        array.push_back(writeValue(value));
    }
    return array;
}

}  // namespace json
}  // namespace clientcore
