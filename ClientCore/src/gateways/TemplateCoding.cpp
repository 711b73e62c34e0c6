/*
 * Holds the checks and the writer that template decoding relies on. Key sets are compared before
 * values are read, and the text limits count graphemes rather than bytes. A broken template rule
 * throws ClientCoreError, while a forbidden null or unwritable text throws json::JsonError, so
 * callers meet two error types.
 */
#include "gateways/TemplateCoding.h"

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/support/Unicode.h"

namespace clientcore::templatecoding {

void invalidProfile() { throw ClientCoreError(ClientCoreError::Case::invalidProfile); }

void requireKeys(const json::Json& value, std::initializer_list<std::string_view> allowed,
                 std::initializer_list<std::string_view> required) {
    // Built before keysOf, which would treat a value that is not an object as having no keys.
    const json::ObjectReader reader(value);
    for (const EnterpriseJSONKey& key : EnterpriseJSONKey::keysOf(value)) {
        bool known = false;
        for (const std::string_view name : allowed) known = known || name == key.stringValue;
        if (!known) invalidProfile();
    }
    for (const std::string_view name : required) {
        if (!reader.has(name)) invalidProfile();
    }
}

void refuseNull(const json::ObjectReader& reader, std::string_view key) {
    if (reader.has(key) && reader.optional(key) == nullptr) {
        throw json::JsonError("\"" + std::string(key) + "\": null is not allowed");
    }
}

bool nameFits(std::string_view name) {
    const std::size_t characters = unicode::graphemeCount(unicode::trimmed(name));
    return characters >= 1 && characters <= 120;
}

bool authGroupFits(std::string_view authGroup) { return unicode::graphemeCount(authGroup) <= 256; }

std::string dumpOrdered(const nlohmann::ordered_json& value) {
    try {
        // Indent -1 gives one line without padding, and strict makes invalid UTF-8 throw instead
        // of being replaced.
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::ordered_json::exception&) {
        throw json::JsonError("JSON text value is not UTF-8");
    }
}

}  // namespace clientcore::templatecoding
