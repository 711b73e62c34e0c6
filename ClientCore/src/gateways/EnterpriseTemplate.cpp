// The eight-field gateway template: strict decoding, the list document and its writer.
#include <nlohmann/json.hpp>

#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Validation.h"
#include "gateways/TemplateCoding.h"

namespace clientcore {

namespace {

// The template stores a missing setting as empty text, while the options use an empty optional for
// it.
std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

// Works in a fixed order: the key set, the typed reads, the normalised address, the plain limits,
// then a trial node. Any failing step throws, so a returned template has passed them all.
EnterpriseTemplate EnterpriseTemplate::fromJson(const json::Json& object) {
    templatecoding::requireKeys(
        object, {"id", "version", "name", "host", "port", "authGroup", "serverPin", "testURL"},
        {"id", "version", "name", "host", "port", "authGroup", "serverPin", "testURL"});
    const json::ObjectReader reader(object);
    EnterpriseTemplate decoded;
    decoded.id = reader.integer("id");
    decoded.version = reader.integer("version");
    decoded.name = reader.string("name");
    const std::string host = reader.string("host");
    const std::int64_t port = reader.integer("port");
    decoded.authGroup = reader.string("authGroup");
    decoded.serverPin = reader.string("serverPin");
    decoded.testURL = reader.string("testURL");

    // The constructor refuses a bad host or port, and the template keeps its normalised host, so
    // "GW.Example" is stored as "gw.example".
    const EnterpriseGateway gateway(host, port);
    decoded.host = gateway.host();
    decoded.port = gateway.port();

    if (decoded.id <= 0 || decoded.version <= 0 || !templatecoding::nameFits(decoded.name) ||
        !templatecoding::authGroupFits(decoded.authGroup)) {
        templatecoding::invalidProfile();
    }

    // The node rules decide the pin form and the test address.
    NodeProfile trial;
    // The trial node is discarded after validation. Its random id and fixed username only fill
    // fields that a template does not have.
    trial.id = Uuid::random();
    trial.name = decoded.name;
    trial.kind = ProxyKind::fortinet;
    trial.host = decoded.host;
    trial.port = decoded.port;
    trial.username = "template-validation";
    // Empty group, pin and test address become absent here, so they are validated as not given.
    trial.enterprise = decoded.enterpriseOptions();
    Validation::profile(trial);
    return decoded;
}

// One refused item or repeated id throws out of decodeList, so the caller gets the full list or
// nothing.
std::vector<EnterpriseTemplate> EnterpriseTemplate::decodeResponse(std::string_view body) {
    return templatecoding::decodeList<EnterpriseTemplate>(body, &EnterpriseTemplate::fromJson);
}

// The order of these assignments is the order of the keys in the text. All eight are written even
// when empty, because fromJson requires each of them.
std::string EnterpriseTemplate::encode() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = id;
    object["version"] = version;
    object["name"] = name;
    object["host"] = host;
    object["port"] = port;
    object["authGroup"] = authGroup;
    object["serverPin"] = serverPin;
    object["testURL"] = testURL;
    return templatecoding::dumpOrdered(object);
}

// The fields can be set without going through fromJson, so an address the constructor refuses is
// reported as no gateway.
std::optional<EnterpriseGateway> EnterpriseTemplate::gateway() const {
    try {
        return EnterpriseGateway(host, port);
    } catch (const ClientCoreError&) {
        return std::nullopt;
    }
}

EnterpriseOptions EnterpriseTemplate::enterpriseOptions() const {
    return EnterpriseOptions{nonEmpty(authGroup), nonEmpty(serverPin), nonEmpty(testURL)};
}

bool operator==(const EnterpriseTemplate& a, const EnterpriseTemplate& b) {
    return a.id == b.id && a.version == b.version && textEqual(a.name, b.name) && textEqual(a.host, b.host) &&
           a.port == b.port && textEqual(a.authGroup, b.authGroup) && textEqual(a.serverPin, b.serverPin) &&
           textEqual(a.testURL, b.testURL);
}

}  // namespace clientcore
