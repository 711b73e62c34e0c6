/*
 * Turns the two secret maps into one JSON object and back. Both maps go through the same pair of
 * helpers, so they share one form on the wire.
 */
#include "Records/TunnelSecrets.h"

namespace tavorin::TunnelHandoff {
namespace {

namespace json = clientcore::json;

// Fetches the key through required(), so an empty map must still be sent; key is passed on as the
// field's name.
clientcore::UuidMap<std::string> textMap(const json::ObjectReader& reader, std::string_view key) {
    return json::asUuidMap<std::string>(
        reader.required(key), key, [key](const json::Json& value) { return json::asString(value, key); });
}

json::OrderedJson textMapJson(const clientcore::UuidMap<std::string>& map) {
    return json::uuidMapJson(map, [](const std::string& text) { return text; });
}

}  // namespace

Secrets Secrets::fromJson(const json::Json& value) {
    const json::ObjectReader reader(value);
    return {.secrets = textMap(reader, "secrets"), .pluginSecrets = textMap(reader, "pluginSecrets")};
}

std::optional<Secrets> Secrets::decode(std::string_view option) { return json::decodeDatum<Secrets>(option); }

json::OrderedJson Secrets::toJson() const {
    json::OrderedJson out = json::OrderedJson::object();
    out["secrets"] = textMapJson(secrets);
    // Written even when the map is empty, because fromJson requires both keys.
    out["pluginSecrets"] = textMapJson(pluginSecrets);
    return out;
}

std::string Secrets::encode() const { return json::writeLinkJson(toJson()); }

}  // namespace tavorin::TunnelHandoff
