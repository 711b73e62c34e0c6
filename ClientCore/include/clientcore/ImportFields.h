#pragma once
// Typed reads over one decoded map of an import format (a VMess JSON object, a Clash proxy
// entry converted to plain values). Every fault is ClientCoreError(invalidProfile).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clientcore/support/Json.h"

namespace clientcore {

class ImportFields {
   public:
    // `map` must be a JSON object and must outlive the view; anything else is invalidProfile.
    explicit ImportFields(const json::Json& map);
    explicit ImportFields(json::Json&&) = delete;  // the view would outlive its map

    bool has(std::string_view key) const;
    const json::Json& value() const { return *map_; }

    // Text as given; a number as its decimal text (443 gives "443", a float keeps its point).
    std::string string(std::string_view key, std::string_view fallback = {}) const;
    // Decimal digits only, within a signed 64-bit integer; absent without fallback refuses.
    std::int64_t integer(std::string_view key, std::optional<std::int64_t> fallback = std::nullopt) const;
    // A boolean, or the text "true"/"1"/"false"/"0" in any letter case.
    bool boolean(std::string_view key, bool fallback) const;
    // The nested map, or an empty one when the key is absent.
    ImportFields object(std::string_view key) const;

   private:
    const json::Json* find(std::string_view key) const;

    const json::Json* map_;
};

}  // namespace clientcore
