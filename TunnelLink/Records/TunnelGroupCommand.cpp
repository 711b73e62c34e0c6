/*
 * Converts a proxy-group command between its struct and JSON text. Reading does not compare the
 * command text with the known names, so an unknown command comes through as it is and the receiver
 * must tell the commands apart.
 */
#include "Records/TunnelGroupCommand.h"

#include <utility>

#include "Records/ProviderMessages.h"

namespace tavorin {

namespace json = clientcore::json;

TunnelGroupCommand TunnelGroupCommand::urlTest() {
    return {std::string(TunnelMessages::urlTest), std::nullopt};
}

TunnelGroupCommand TunnelGroupCommand::selectOutbound(std::string tag) {
    return {std::string(TunnelMessages::selectOutbound), std::move(tag)};
}

TunnelGroupCommand TunnelGroupCommand::fromJson(const json::Json& value) {
    const json::ObjectReader reader(value);
    return {reader.string("command"), reader.optionalString("outbound")};
}

std::optional<TunnelGroupCommand> TunnelGroupCommand::decode(std::string_view datum) {
    return json::decodeDatum<TunnelGroupCommand>(datum);
}

json::OrderedJson TunnelGroupCommand::toJson() const {
    json::OrderedJson out = json::OrderedJson::object();
    out["command"] = command;
    // An absent outbound leaves the key out, so urlTest() is written as an object with the command
    // alone.
    if (outbound) out["outbound"] = *outbound;
    return out;
}

std::string TunnelGroupCommand::encode() const { return json::writeLinkJson(toJson()); }

}  // namespace tavorin
