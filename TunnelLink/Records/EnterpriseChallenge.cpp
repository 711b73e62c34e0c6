/*
 * Converts a gateway question between its structs and JSON. Reading descends from the challenge to
 * its fields and their choices, and writing mirrors that. Both directions take the kind texts from
 * one table, so a written kind can be read back.
 */
#include "Records/EnterpriseChallenge.h"

#include <utility>

namespace tavorin {
namespace {

namespace json = clientcore::json;
using json::ObjectReader;
using json::OrderedJson;
using Kind = EnterpriseChallenge::Field::Kind;

// A new Kind needs a row here and a larger size argument; toText and challengeFieldKindFromText
// both depend on it.
constexpr clientcore::json::EnumTexts<Kind, 4> kindTexts{{{
    {Kind::text, "text"},
    {Kind::password, "password"},
    {Kind::token, "token"},
    {Kind::select, "select"},
}}};

EnterpriseChallenge::Choice choiceFromJson(const json::Json& value) {
    const ObjectReader reader(value);
    return {.value = reader.string("value"), .label = reader.string("label")};
}

EnterpriseChallenge::Field fieldFromJson(const json::Json& value) {
    const ObjectReader reader(value);
    EnterpriseChallenge::Field field{
        .key = reader.string("key"),
        .label = reader.string("label"),
        .kind = json::asEnum(reader.required("kind"), "\"kind\"", &challengeFieldKindFromText),
        .choices = std::nullopt,
    };
    // A field without choices keeps nullopt, while an empty array gives an empty list. fieldJson
    // keeps the two apart: the first writes no "choices" key, the second writes [].
    if (reader.optional("choices") != nullptr)
        field.choices = json::arrayOf(reader, "choices", choiceFromJson);
    return field;
}

OrderedJson fieldJson(const EnterpriseChallenge::Field& field) {
    OrderedJson out = OrderedJson::object();
    out["key"] = field.key;
    out["label"] = field.label;
    out["kind"] = toText(field.kind);
    // Depends only on whether choices are present, not on the kind, so a text field holding
    // choices would write them as well.
    if (field.choices) {
        OrderedJson choices = OrderedJson::array();
        for (const EnterpriseChallenge::Choice& choice : *field.choices) {
            OrderedJson entry = OrderedJson::object();
            entry["value"] = choice.value;
            entry["label"] = choice.label;
            choices.push_back(std::move(entry));
        }
        out["choices"] = std::move(choices);
    }
    return out;
}

}  // namespace

std::string_view toText(Kind kind) { return kindTexts.text(kind); }

std::optional<Kind> challengeFieldKindFromText(std::string_view text) { return kindTexts.find(text); }

EnterpriseChallenge EnterpriseChallenge::fromJson(const json::Json& value) {
    const ObjectReader reader(value);
    return {.id = reader.string("id"), .fields = json::arrayOf(reader, "fields", fieldFromJson)};
}

OrderedJson EnterpriseChallenge::toJson() const {
    OrderedJson fieldList = OrderedJson::array();
    // Pushed in vector order, which is the order in which the inputs are to be shown.
    for (const Field& field : fields) fieldList.push_back(fieldJson(field));
    OrderedJson out = OrderedJson::object();
    out["id"] = id;
    out["fields"] = std::move(fieldList);
    return out;
}

}  // namespace tavorin
