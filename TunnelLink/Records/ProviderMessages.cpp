/*
 * Tells which provider message a datum is by trying the raw names first, then the "command" of a
 * JSON object, both against the providerMessages table.
 */
#include "Records/ProviderMessages.h"

#include "clientcore/support/Json.h"

namespace tavorin {

std::optional<ProviderMessage> identifyProviderRequest(std::string_view datum) {
    for (const ProviderMessageContract& contract : providerMessages)
        if (contract.request == ProviderRequestForm::raw && datum == contract.name) return contract.message;
    try {
        const clientcore::json::Json request = clientcore::json::parse(datum);
        const clientcore::json::ObjectReader reader(request);
        const std::string command = reader.string("command");
        // The form must match too: {"command":"stats-v1"} gives nullopt, because stats-v1 is a raw
        // request.
        for (const ProviderMessageContract& contract : providerMessages)
            if (contract.request == ProviderRequestForm::jsonCommand && command == contract.name)
                return contract.message;
        return std::nullopt;
    } catch (const clientcore::json::JsonError&) {
        return std::nullopt;  // not JSON, or no command string: no request of ours
    }
}

}  // namespace tavorin
