/*
 * Converts the user's answers to and from the JSON datum sent to the tunnel; encode writes out
 * what toJson builds.
 */
#include "Records/EnterpriseAuthSubmission.h"

namespace tavorin {

namespace json = clientcore::json;

EnterpriseAuthSubmission EnterpriseAuthSubmission::fromJson(const json::Json& value) {
    const json::ObjectReader reader(value);
    // The datum's own command is not looked at here; identifyProviderRequest is what tells
    // messages apart.
    return {.command = std::string(TunnelMessages::enterpriseAuth),
            .challengeID = reader.string("challengeID"),
            .values = reader.stringMap("values")};
}

std::optional<EnterpriseAuthSubmission> EnterpriseAuthSubmission::decode(std::string_view datum) {
    return json::decodeDatum<EnterpriseAuthSubmission>(datum);
}

json::OrderedJson EnterpriseAuthSubmission::toJson() const {
    // Starts as an object, so a submission without answers still carries "values", as {}.
    json::OrderedJson answers = json::OrderedJson::object();
    for (const auto& [key, answer] : values) answers[key] = answer;
    json::OrderedJson out = json::OrderedJson::object();
    out["command"] = command;
    out["challengeID"] = challengeID;
    out["values"] = std::move(answers);
    return out;
}

std::string EnterpriseAuthSubmission::encode() const { return json::writeLinkJson(toJson()); }

}  // namespace tavorin
