/*
 * Turns a start request and a tunnel's status into JSON text and back for the channel between
 * service and tunnel. Both decoders parse the whole payload first, then take required keys through
 * an ObjectReader; nested configuration and options go to the Records.h converters. A JsonError
 * from any step leaves the caller with no partly filled value.
 */
#include "Wire/TunnelProcess.h"

#include "Wire/Records.h"

namespace tavorin::wire::tunnelprocess {
namespace {
namespace json = clientcore::json;
}

std::string encodeStartRequest(const StartRequest& request) {
    return json::dump(json::Json{{"identifier", request.identifier},
                                 {"configuration", configurationFieldsToJson(request.configuration)},
                                 {"options", startOptionsToJson(request.options)},
                                 {"onDemand", request.onDemand}});
}

StartRequest decodeStartRequest(std::string_view payload) {
    const auto value = parsePayload(payload);
    const json::ObjectReader reader(value);
    StartRequest request;
    request.identifier = reader.uuid("identifier").text();
    request.configuration = configurationFieldsFromJson(reader.object("configuration"));
    request.options = startOptionsFromJson(reader.object("options"));
    request.onDemand = reader.boolean("onDemand");
    return request;
}

std::string encodeStatus(TunnelStatus status) {
    return json::dump(json::Json{{"status", static_cast<int>(status)}});
}

TunnelStatus decodeStatus(std::string_view payload) {
    const auto value = parsePayload(payload);
    const auto status = statusFromNumber(json::ObjectReader(value).integer("status"));
    // statusFromNumber has already refused unknown numbers; these two are real statuses, but the
    // service reports "disconnected" itself once the session ends.
    if (status == TunnelStatus::invalid || status == TunnelStatus::disconnected)
        throw json::JsonError("status a tunnel does not report");
    return status;
}

}  // namespace tavorin::wire::tunnelprocess
