#pragma once
// The one strict JSON reading layer, and the compact writer. Integers, floats and Booleans
// stay apart; nesting is bounded; duplicate keys are refused unless a format allows them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/support/Uuid.h"

namespace clientcore::json {

using Json = nlohmann::json;

// Reading failed. The text names the fault only (a key, a type), never a value.
class JsonError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

enum class DuplicateKeys { refuse, lastWins };

struct ReadOptions {
    std::size_t maxDepth = 64;
    DuplicateKeys duplicateKeys = DuplicateKeys::refuse;
};

// Parses one JSON text (RFC 8259, UTF-8). Throws JsonError on a syntax fault, invalid UTF-8,
// a duplicate key (when refused), nesting deeper than maxDepth, or trailing content (a raw
// NUL byte included: the whole input is read).
Json parse(std::string_view text, const ReadOptions& options = {});

// Feeds one JSON text to a SAX handler of nlohmann's kind as strictly as parse() reads it: a
// raw NUL byte is refused where it stands (nlohmann's lexer would take it for the end of the
// input) and the whole input is read. A refusal throws JsonError with the handler's own
// message (`handler.error()`, empty for a plain syntax fault).
template <typename Handler>
void saxParse(std::string_view text, Handler& handler) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw JsonError("JSON syntax error at byte " + std::to_string(nul));
    bool accepted = false;
    try {
        accepted =
            Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::detail::input_format_t::json, true);
    } catch (const nlohmann::json::exception&) {
        throw JsonError("JSON syntax error");
    }
    if (!accepted)
        throw JsonError(handler.error().empty() ? std::string("JSON syntax error") : handler.error());
}

// Compact text; objects come out with sorted keys (nlohmann's map order).
std::string dump(const Json& value);

// Key-by-key reading of one JSON object. Every accessor throws JsonError on a missing
// required key or a value of the wrong type; "optional" accessors read missing and null as
// absent.
class ObjectReader {
   public:
    explicit ObjectReader(const Json& value);  // throws unless value is an object

    bool has(std::string_view key) const;  // present, even when null
    // Throws when the object has a key outside `allowed`.
    void refuseKeysOutside(std::initializer_list<std::string_view> allowed) const;
    // Throws unless the object has every key of `required`.
    void requireKeys(std::initializer_list<std::string_view> required) const;

    const Json& required(std::string_view key) const;  // present and not null
    const Json* optional(std::string_view key) const;  // nullptr when missing or null

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;  // JSON integer within 64-bit signed
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    double number(std::string_view key) const;  // integer or float
    std::optional<double> optionalNumber(std::string_view key) const;
    Uuid uuid(std::string_view key) const;
    std::optional<Uuid> optionalUuid(std::string_view key) const;
    std::vector<std::string> stringArray(std::string_view key) const;
    std::vector<Uuid> uuidArray(std::string_view key) const;
    std::map<std::string, std::string> stringMap(std::string_view key) const;
    std::optional<std::map<std::string, std::string>> optionalStringMap(std::string_view key) const;
    const Json& array(std::string_view key) const;
    const Json& object(std::string_view key) const;

    const Json& value() const { return value_; }

   private:
    const Json& value_;
};

// Value conversions shared with ObjectReader, for array elements.
std::string asString(const Json& value, std::string_view what);
std::int64_t asInteger(const Json& value, std::string_view what);
bool asBoolean(const Json& value, std::string_view what);
Uuid asUuid(const Json& value, std::string_view what);

}  // namespace clientcore::json
