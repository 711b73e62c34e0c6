/*
 * Carries connectivity reports to JSON and back. One table serves both directions of the stage
 * texts, so what is written can be read again; fromJson insists on a stage, while dnsChecked may
 * be absent.
 */
#include "clientcore/ConnectivityReport.h"

#include <utility>

namespace clientcore {
namespace {

using Stage = ConnectivityReport::Stage;

constexpr json::EnumTexts<Stage, 8> stageTexts{{{
    {Stage::ok, "ok"},
    {Stage::dns, "dns"},
    {Stage::tcp, "tcp"},
    {Stage::https, "https"},
    {Stage::target, "target"},
    {Stage::route, "route"},
    {Stage::unavailable, "unavailable"},
    {Stage::timeout, "timeout"},
}}};

}  // namespace

std::string_view toText(Stage stage) { return stageTexts.text(stage); }

std::optional<Stage> connectivityStageFromText(std::string_view text) { return stageTexts.find(text); }

// An answer that failed at https, target or route does not count as transient. The enterprise
// recovery code relies on this to decide whether another try is worthwhile.
bool isTransientGatewayFailure(Stage stage) {
    return stage == Stage::dns || stage == Stage::tcp || stage == Stage::timeout;
}

ConnectivityReport ConnectivityReport::fromJson(const json::Json& value) {
    const json::ObjectReader reader(value);
    return ConnectivityReport(json::asEnum(reader.required("stage"), "\"stage\"", &connectivityStageFromText),
                              reader.integer("delayMS"), reader.optionalBoolean("dnsChecked"));
}

std::optional<ConnectivityReport> ConnectivityReport::decode(std::string_view datum) {
    return json::decodeDatum<ConnectivityReport>(datum);
}

json::OrderedJson ConnectivityReport::toJson() const {
    json::OrderedJson out = json::OrderedJson::object();
    out["stage"] = toText(stage);
    out["delayMS"] = delayMS;
    // An absent value is left out, which keeps "not known" apart from false.
    if (dnsChecked) out["dnsChecked"] = *dnsChecked;
    return out;
}

std::string ConnectivityReport::encode() const { return json::writeLinkJson(toJson()); }

}  // namespace clientcore
