#include "clientcore/TunnelJson.h"

#include <cmath>
#include <limits>

namespace clientcore::json {

std::string writeLinkJson(const OrderedJson& value) {
    std::string text;
    try {
        text = value.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        throw JsonError("JSON text value is not UTF-8");
    }
    // Outside strings the compact text holds no "/", and inside them no escape sequence
    // contains one, so every "/" is a solidus of some text value.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::int32_t asInt32(const Json& value, std::string_view what) {
    const std::int64_t wide = asInteger(value, what);
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        throw JsonError(std::string(what) + ": integer out of range");
    return static_cast<std::int32_t>(wide);
}

Timestamp asDate(const Json& value, std::string_view what) {
    if (!value.is_number()) throw JsonError(std::string(what) + ": expected a number");
    return Timestamp{value.get<double>()};
}

OrderedJson dateJson(Timestamp date) {
    // A non-finite number would come out as null, which no reader takes as a date.
    if (!std::isfinite(date.secondsSinceReferenceDate)) throw JsonError("date is not a finite number");
    return date.secondsSinceReferenceDate;
}

}  // namespace clientcore::json
