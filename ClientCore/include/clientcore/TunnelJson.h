#pragma once
// The JSON form of every datum that crosses the tunnel link. Writers: no white space, keys in
// the order the record lists them, "/" written as "\/", non-ASCII text as it is. Readers go
// through the strict layer (any white space, key order and escape; unknown keys ignored;
// missing and null both absent) and refuse the whole datum on a wrong type, a float where an
// integer is due, an integer outside its width or an unknown enumeration text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clientcore/Models.h"
#include "clientcore/support/Json.h"

namespace clientcore::json {

// Keeps keys in the order they are added.
using OrderedJson = nlohmann::ordered_json;

// Throws JsonError when a text is not valid UTF-8.
std::string writeLinkJson(const OrderedJson& value);

std::int32_t asInt32(const Json& value, std::string_view what);
// Seconds since 2001-01-01 00:00:00 UTC, any JSON number.
Timestamp asDate(const Json& value, std::string_view what);
OrderedJson dateJson(Timestamp date);  // throws JsonError for a non-finite date

// Record::fromJson over one parsed datum; absent when the datum is unreadable.
template <typename Record>
std::optional<Record> decodeDatum(std::string_view datum) {
    try {
        return Record::fromJson(parse(datum));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// The raw texts of an enumeration's cases, both ways.
template <typename Enum, std::size_t count>
struct EnumTexts {
    std::array<std::pair<Enum, std::string_view>, count> entries;

    constexpr std::string_view text(Enum value) const {
        for (const auto& [known, raw] : entries)
            if (known == value) return raw;
        return entries.front().second;  // unreachable when every case has its entry
    }
    constexpr std::optional<Enum> find(std::string_view raw) const {
        for (const auto& [value, known] : entries)
            if (known == raw) return value;
        return std::nullopt;
    }
};

// An enumeration from its raw text; `fromText` gives absent for an unknown one.
template <typename Enum>
Enum asEnum(const Json& value, std::string_view what, std::optional<Enum> (*fromText)(std::string_view)) {
    const std::optional<Enum> known = fromText(asString(value, what));
    if (!known) throw JsonError(std::string(what) + ": unknown value");
    return *known;
}

// The array under a required key, each element read by `read`.
template <typename Read>
auto arrayOf(const ObjectReader& reader, std::string_view key, Read read) {
    std::vector<decltype(read(std::declval<const Json&>()))> out;
    for (const Json& item : reader.array(key)) out.push_back(read(item));
    return out;
}

}  // namespace clientcore::json
