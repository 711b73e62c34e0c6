#pragma once
// An authentication question of an SSL-VPN gateway, relayed by the tunnel: the inputs to show,
// in order. A new `id` means a new question.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/TunnelJson.h"

namespace tavorin {

struct EnterpriseChallenge {
    struct Choice {
        std::string value;  // returned when chosen
        std::string label;  // shown
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    struct Field {
        enum class Kind { text, password, token, select };

        std::string key;  // the name the answer is returned under
        std::string label;
        Kind kind = Kind::text;
        std::optional<std::vector<Choice>> choices;  // the options of a select field

        friend bool operator==(const Field&, const Field&) = default;
    };

    std::string id;
    std::vector<Field> fields;

    static EnterpriseChallenge fromJson(const clientcore::json::Json& value);  // throws JsonError
    clientcore::json::OrderedJson toJson() const;

    friend bool operator==(const EnterpriseChallenge&, const EnterpriseChallenge&) = default;
};

std::string_view toText(EnterpriseChallenge::Field::Kind kind);
std::optional<EnterpriseChallenge::Field::Kind> challengeFieldKindFromText(std::string_view text);

}  // namespace tavorin
