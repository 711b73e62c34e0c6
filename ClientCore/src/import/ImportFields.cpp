/*
 * Gives typed access to one JSON object, taking a number or its text alike for strings and
 * integers. The accessors look a key up through `find`: a missing key yields the fallback where
 * there is one, while a present value of the wrong type throws `invalidProfile`. The reader keeps
 * a pointer to the object and copies nothing, so the JSON must outlive it.
 */
#include "clientcore/ImportFields.h"

#include <charconv>
#include <system_error>

#include "clientcore/Errors.h"
#include "clientcore/support/Unicode.h"

namespace clientcore {
namespace {

[[noreturn]] void refuse() { throw ClientCoreError(ClientCoreError::Case::invalidProfile); }

// A float keeps a point (or exponent) so that `integer` can never take it for digits.
std::string floatText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) refuse();
    std::string text(buffer, end);
    // 443.0 prints as "443" and becomes "443.0", which `integer` refuses at the point. The "n"
    // covers "inf" and "nan", which get no suffix.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

ImportFields::ImportFields(const json::Json& map) : map_(&map) {
    if (!map.is_object()) refuse();
}

// A key holding JSON null counts as found, so it gets no fallback: the typed accessors refuse it.
const json::Json* ImportFields::find(std::string_view key) const {
    const auto found = map_->find(key);
    return found == map_->end() ? nullptr : &*found;
}

bool ImportFields::has(std::string_view key) const { return find(key) != nullptr; }

std::string ImportFields::string(std::string_view key, std::string_view fallback) const {
    const json::Json* value = find(key);
    if (value == nullptr) return std::string(fallback);
    switch (value->type()) {
        case json::Json::value_t::string:
            return value->get_ref<const std::string&>();
        case json::Json::value_t::number_integer:
            return std::to_string(value->get<std::int64_t>());
        case json::Json::value_t::number_unsigned:
            return std::to_string(value->get<std::uint64_t>());
        case json::Json::value_t::number_float:
            return floatText(value->get<double>());
        default:
            refuse();
    }
}

std::int64_t ImportFields::integer(std::string_view key, std::optional<std::int64_t> fallback) const {
    if (!has(key)) {
        if (!fallback) refuse();
        return *fallback;
    }
    const std::string text = string(key);
    if (text.empty()) refuse();
    // `from_chars` would take a leading minus, so "-1" is refused here; 9223372036854775808 passes
    // and is refused below as out of range.
    for (const char c : text)
        if (c < '0' || c > '9') refuse();
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size()) refuse();
    return result;
}

bool ImportFields::boolean(std::string_view key, bool fallback) const {
    const json::Json* value = find(key);
    if (value == nullptr) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    // The JSON number 1 is refused, while the string "1" is true.
    if (!value->is_string()) refuse();
    const std::string text = unicode::asciiLowercased(value->get_ref<const std::string&>());
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    refuse();
}

ImportFields ImportFields::object(std::string_view key) const {
    // Static because the returned reader points at it; a local would be gone once the call
    // returns.
    static const json::Json emptyMap = json::Json::object();
    const json::Json* value = find(key);
    if (value == nullptr) return ImportFields(emptyMap);
    if (!value->is_object()) refuse();
    return ImportFields(*value);
}

}  // namespace clientcore
