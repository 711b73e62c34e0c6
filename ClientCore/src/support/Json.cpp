/*
 * Parses JSON under stricter rules than the library's own and reads typed values out of the
 * result. During a parse, SAX events drive a builder that grows the tree and can stop on a
 * duplicate key or on depth. ObjectReader then wraps one object; its typed getters go through
 * required or optional and the as... converters, which throw JsonError with the key's name. Those
 * getters treat a null member as absent.
 */
#include "clientcore/support/Json.h"

#include <cmath>
#include <limits>
#include <utility>

namespace clientcore::json {
namespace {

// Builds the document while nlohmann's parser reads, so a duplicate key or too deep a
// nesting stops the parse at the point it appears.
class StrictDomBuilder {
   public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Root and options are kept by reference and must outlive the builder.
    StrictDomBuilder(Json& root, const ReadOptions& options) : root_(root), options_(options) {}

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) {
        // JSON cannot express infinity or NaN, and nlohmann would write them back as null.
        if (!std::isfinite(value)) return fail("JSON number out of range");
        return place(Json(value));
    }
    bool string(string_t& value) { return place(Json(std::move(value))); }
    bool binary(binary_t&) { return fail("JSON binary value"); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& key) {
        // The member is made here and its value set when it arrives: one lookup per key.
        auto& members = stack_.back()->get_ref<Json::object_t&>();
        // One call both creates the member and tells whether the key was there. For {"a":1,"a":2},
        // the refusing mode stops at the second key; otherwise the last value, 2, wins.
        const auto [member, inserted] = members.try_emplace(key);
        if (!inserted) {
            if (options_.duplicateKeys == DuplicateKeys::refuse)
                return fail("duplicate JSON key \"" + key + "\"");
            member->second = Json();
        }
        // The value event that follows writes through this pointer. Keys inside a nested object
        // overwrite it, which does no harm: the outer object sets it again at its next key.
        pendingSlot_ = &member->second;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // nlohmann's text quotes the last token read, which may be part of a value.
        return fail("JSON syntax error at byte " + std::to_string(position));
    }

    const std::string& error() const { return error_; }

   private:
    // Keeps the first message, the one nearest the cause. Returning false is how a SAX handler
    // tells the parser to stop.
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    // Stores a value as the root, as a new array element or in the pending member, depending on
    // the innermost open container. Returns its final address, which open needs for the stack.
    Json* insert(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            // Growing the array later may move its elements, but this address is used only while
            // the element itself is open, and the parent gets no new element until then.
            return &parent.back();
        }
        *pendingSlot_ = std::move(value);
        return pendingSlot_;
    }

    bool place(Json&& value) {
        insert(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        // Tested before inserting, so the refused container never enters the tree. A maxDepth of 2
        // accepts [[1]] and stops at the third bracket of [[[1]]].
        if (stack_.size() >= options_.maxDepth) return fail("JSON nested too deeply");
        stack_.push_back(insert(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    const ReadOptions& options_;
    // The containers still open, outermost first, as pointers into the tree under root_.
    std::vector<Json*> stack_;
    Json* pendingSlot_ = nullptr;  // the member whose key came last
    std::string error_;
};

std::string keyName(std::string_view key) { return std::string(1, '"').append(key).append(1, '"'); }

}  // namespace

Json parse(std::string_view text, const ReadOptions& options) {
    Json root;
    StrictDomBuilder builder(root, options);
    saxParse(text, builder);
    return root;
}

std::string dump(const Json& value) {
    try {
        // Compact output with non-ASCII text left as UTF-8. The strict handler throws on malformed
        // UTF-8 instead of replacing or dropping bytes.
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        throw JsonError("JSON text value is not UTF-8");
    }
}

std::string asString(const Json& value, std::string_view what) {
    if (!value.is_string()) throw JsonError(std::string(what) + ": expected a string");
    return value.get<std::string>();
}

std::int64_t asInteger(const Json& value, std::string_view what) {
    // Must come before the integer test, which is also true for unsigned values. nlohmann stores
    // non-negative integers as unsigned, so 9223372036854775808 arrives here, one above the int64
    // maximum, and the cast would change its value.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonError(std::string(what) + ": integer out of range");
        return static_cast<std::int64_t>(unsignedValue);
    }
    // Numbers written with a fraction or exponent are floats to the parser, so 1.0 is refused.
    if (!value.is_number_integer()) throw JsonError(std::string(what) + ": expected an integer");
    return value.get<std::int64_t>();
}

bool asBoolean(const Json& value, std::string_view what) {
    if (!value.is_boolean()) throw JsonError(std::string(what) + ": expected a Boolean");
    return value.get<bool>();
}

Uuid asUuid(const Json& value, std::string_view what) {
    // A non-string and a string that does not parse as a UUID give the same error.
    const std::optional<Uuid> id =
        value.is_string() ? Uuid::parse(value.get_ref<const std::string&>()) : std::nullopt;
    if (!id) throw JsonError(std::string(what) + ": expected a UUID");
    return *id;
}

namespace {
double asNumber(const Json& value, std::string_view what) {
    // Integers pass as well; above 2^53 the conversion to double may round them.
    if (!value.is_number()) throw JsonError(std::string(what) + ": expected a number");
    return value.get<double>();
}

// Errors name the inner key too: a number under "a" in member "m" reports "m".a: expected a
// string.
std::map<std::string, std::string> asStringMap(const Json& value, std::string_view what) {
    if (!value.is_object()) throw JsonError(std::string(what) + ": expected an object");
    std::map<std::string, std::string> out;
    for (const auto& [key, item] : value.items())
        out.emplace(key, asString(item, std::string(what) + "." + key));
    return out;
}
}  // namespace

ObjectReader::ObjectReader(const Json& value) : value_(value) {
    // Checked once here, so the lookups below can rely on having an object.
    if (!value_.is_object()) throw JsonError("expected a JSON object");
}

// A null member counts as present here, unlike in optional. For {"a":null}, requireKeys accepts
// "a" while required reports it missing.
bool ObjectReader::has(std::string_view key) const { return value_.contains(key); }

// Null members are checked too, so an unknown key is refused whatever its value.
void ObjectReader::refuseKeysOutside(std::initializer_list<std::string_view> allowed) const {
    for (const auto& [key, item] : value_.items()) {
        bool known = false;
        for (const std::string_view name : allowed) known = known || name == key;
        if (!known) throw JsonError("unknown key " + keyName(key));
    }
}

void ObjectReader::requireKeys(std::initializer_list<std::string_view> required) const {
    for (const std::string_view key : required)
        if (!has(key)) throw JsonError("missing key " + keyName(key));
}

const Json& ObjectReader::required(std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) throw JsonError("missing key " + keyName(key));
    return *found;
}

// Null when the member is absent or JSON null; otherwise a pointer to the member itself, not a
// copy.
const Json* ObjectReader::optional(std::string_view key) const {
    const auto found = value_.find(key);
    if (found == value_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string ObjectReader::string(std::string_view key) const { return asString(required(key), keyName(key)); }

// Only absence or null gives nullopt; a member of the wrong type still throws. The other optional
// getters follow the same rule.
std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) return std::nullopt;
    return asString(*found, keyName(key));
}

std::int64_t ObjectReader::integer(std::string_view key) const {
    return asInteger(required(key), keyName(key));
}

std::optional<std::int64_t> ObjectReader::optionalInteger(std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) return std::nullopt;
    return asInteger(*found, keyName(key));
}

bool ObjectReader::boolean(std::string_view key) const { return asBoolean(required(key), keyName(key)); }

std::optional<bool> ObjectReader::optionalBoolean(std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) return std::nullopt;
    return asBoolean(*found, keyName(key));
}

double ObjectReader::number(std::string_view key) const { return asNumber(required(key), keyName(key)); }

std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) return std::nullopt;
    return asNumber(*found, keyName(key));
}

Uuid ObjectReader::uuid(std::string_view key) const { return asUuid(required(key), keyName(key)); }

std::optional<Uuid> ObjectReader::optionalUuid(std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) return std::nullopt;
    return asUuid(*found, keyName(key));
}

// An empty array gives an empty vector, but a missing one throws, and one element of the wrong
// type fails the whole read.
std::vector<std::string> ObjectReader::stringArray(std::string_view key) const {
    std::vector<std::string> out;
    for (const Json& item : array(key)) out.push_back(asString(item, keyName(key) + " element"));
    return out;
}

std::vector<Uuid> ObjectReader::uuidArray(std::string_view key) const {
    std::vector<Uuid> out;
    for (const Json& item : array(key)) out.push_back(asUuid(item, keyName(key) + " element"));
    return out;
}

std::map<std::string, std::string> ObjectReader::stringMap(std::string_view key) const {
    return asStringMap(required(key), keyName(key));
}

std::optional<std::map<std::string, std::string>> ObjectReader::optionalStringMap(
    std::string_view key) const {
    const Json* found = optional(key);
    if (found == nullptr) return std::nullopt;
    return asStringMap(*found, keyName(key));
}

// Returns a reference to the member, so it must not be used after the JSON it belongs to is gone.
const Json& ObjectReader::array(std::string_view key) const {
    const Json& found = required(key);
    if (!found.is_array()) throw JsonError(keyName(key) + ": expected an array");
    return found;
}

const Json& ObjectReader::object(std::string_view key) const {
    const Json& found = required(key);
    if (!found.is_object()) throw JsonError(keyName(key) + ": expected an object");
    return found;
}

}  // namespace clientcore::json
