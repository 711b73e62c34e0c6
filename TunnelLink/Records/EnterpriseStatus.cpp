/*
 * Converts the gateway session's status between its struct and JSON, leaving the nested question
 * to EnterpriseChallenge. Only the phase is required; the other parts may be absent, and absence
 * survives a round trip.
 */
#include "Records/EnterpriseStatus.h"

#include <utility>

namespace tavorin {
namespace {

namespace json = clientcore::json;
using json::ObjectReader;
using json::OrderedJson;
using Phase = EnterpriseStatus::Phase;

// Serves both directions, so a new Phase needs its row here and a larger size argument.
constexpr clientcore::json::EnumTexts<Phase, 6> phaseTexts{{{
    {Phase::unavailable, "unavailable"},
    {Phase::connecting, "connecting"},
    {Phase::auth, "auth"},
    {Phase::connected, "connected"},
    {Phase::error, "error"},
    {Phase::browser, "browser"},
}}};

std::optional<std::vector<std::string>> optionalStrings(const ObjectReader& reader, std::string_view key) {
    // Checks for the key first, so that a missing list becomes nullopt instead of reaching
    // stringArray. An empty list stays a present value, though canVerify treats both alike for
    // assignedIPs.
    if (reader.optional(key) == nullptr) return std::nullopt;
    return reader.stringArray(key);
}

}  // namespace

std::string_view toText(Phase phase) { return phaseTexts.text(phase); }

std::optional<Phase> enterprisePhaseFromText(std::string_view text) { return phaseTexts.find(text); }

EnterpriseStatus EnterpriseStatus::fromJson(const json::Json& value) {
    const ObjectReader reader(value);
    EnterpriseStatus status{
        .phase = json::asEnum(reader.required("phase"), "\"phase\"", &enterprisePhaseFromText),
        .challenge = std::nullopt,
        .dns = optionalStrings(reader, "dns"),
        .assignedIPs = optionalStrings(reader, "assignedIPs"),
    };
    // Read whatever the phase is; a question in a status other than auth is kept, not rejected.
    if (const json::Json* challenge = reader.optional("challenge"))
        status.challenge = EnterpriseChallenge::fromJson(*challenge);
    return status;
}

std::optional<EnterpriseStatus> EnterpriseStatus::decode(std::string_view datum) {
    return json::decodeDatum<EnterpriseStatus>(datum);
}

OrderedJson EnterpriseStatus::toJson() const {
    OrderedJson out = OrderedJson::object();
    out["phase"] = toText(phase);
    if (challenge) out["challenge"] = challenge->toJson();
    if (dns) out["dns"] = *dns;
    if (assignedIPs) out["assignedIPs"] = *assignedIPs;
    return out;
}

std::string EnterpriseStatus::encode() const { return json::writeLinkJson(toJson()); }

}  // namespace tavorin
