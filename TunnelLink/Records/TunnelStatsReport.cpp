/*
 * Converts the tunnel's statistics report to JSON text and back. Each nested record has its own
 * reader and writer in the unnamed namespace, and the report's fromJson and toJson combine them. A
 * reader and its writer spell the same keys separately, so a key changed in one must be changed in
 * the other. Nothing is kept between calls.
 */
#include "Records/TunnelStatsReport.h"

namespace tavorin {
namespace {

namespace json = clientcore::json;
using json::ObjectReader;
using json::OrderedJson;

// Tells a missing date from a bad one: without the key the result is empty, while a value that is
// present must pass asDate.
std::optional<clientcore::Timestamp> optionalDate(const ObjectReader& reader, std::string_view key) {
    const json::Json* found = reader.optional(key);
    if (found == nullptr) return std::nullopt;
    return json::asDate(*found, key);
}

TunnelStatsReport::Connection connectionFromJson(const json::Json& value) {
    const ObjectReader reader(value);
    // Braced initializers run from top to bottom, so with several bad fields the first one listed
    // here is the one that throws.
    return {
        .id = reader.string("id"),
        .host = reader.string("host"),
        .network = reader.string("network"),
        .outbound = reader.string("outbound"),
        .rule = reader.string("rule"),
        .uplink = reader.integer("uplink"),
        .downlink = reader.integer("downlink"),
        .createdAt = json::asDate(reader.required("createdAt"), "createdAt"),
        .closedAt = optionalDate(reader, "closedAt"),
    };
}

TunnelStatsReport::GroupItem groupItemFromJson(const json::Json& value) {
    const ObjectReader reader(value);
    // The delay is a 32-bit field, so it is read with asInt32 and not with integer() as the 64-bit
    // byte counters are.
    return {
        .tag = reader.string("tag"),
        .delay = json::asInt32(reader.required("delay"), "delay"),
        .testedAt = optionalDate(reader, "testedAt"),
    };
}

TunnelStatsReport::Group groupFromJson(const json::Json& value) {
    const ObjectReader reader(value);
    return {
        .tag = reader.string("tag"),
        .type = reader.string("type"),
        .selected = reader.string("selected"),
        .items = json::arrayOf(reader, "items", groupItemFromJson),
    };
}

OrderedJson connectionJson(const TunnelStatsReport::Connection& connection) {
    OrderedJson out = OrderedJson::object();
    out["id"] = connection.id;
    out["host"] = connection.host;
    out["network"] = connection.network;
    out["outbound"] = connection.outbound;
    out["rule"] = connection.rule;
    out["uplink"] = connection.uplink;
    out["downlink"] = connection.downlink;
    out["createdAt"] = json::dateJson(connection.createdAt);
    // An open connection is written without this key, which optionalDate reads back as absent.
    if (connection.closedAt) out["closedAt"] = json::dateJson(*connection.closedAt);
    return out;
}

OrderedJson groupJson(const TunnelStatsReport::Group& group) {
    OrderedJson items = OrderedJson::array();
    // Appending in vector order keeps the engine's order of the members on the wire.
    for (const TunnelStatsReport::GroupItem& item : group.items) {
        OrderedJson entry = OrderedJson::object();
        entry["tag"] = item.tag;
        entry["delay"] = item.delay;
        if (item.testedAt) entry["testedAt"] = json::dateJson(*item.testedAt);
        items.push_back(std::move(entry));
    }
    OrderedJson out = OrderedJson::object();
    out["tag"] = group.tag;
    out["type"] = group.type;
    out["selected"] = group.selected;
    // The list is moved to spare a copy, so items must not be used after this.
    out["items"] = std::move(items);
    return out;
}

}  // namespace

TunnelStatsReport TunnelStatsReport::fromJson(const json::Json& value) {
    const ObjectReader reader(value);
    // The report comes into being only when every initializer has succeeded, so an exception from
    // one field or nested entry never leaves a half-filled report.
    return {
        .available = reader.boolean("available"),
        .uplinkRate = reader.integer("uplinkRate"),
        .downlinkRate = reader.integer("downlinkRate"),
        .uplinkTotal = reader.integer("uplinkTotal"),
        .downlinkTotal = reader.integer("downlinkTotal"),
        .connections = json::arrayOf(reader, "connections", connectionFromJson),
        .groups = json::arrayOf(reader, "groups", groupFromJson),
    };
}

std::optional<TunnelStatsReport> TunnelStatsReport::decode(std::string_view datum) {
    return json::decodeDatum<TunnelStatsReport>(datum);
}

OrderedJson TunnelStatsReport::toJson() const {
    // Both lists start as arrays, so a report without connections or groups still carries the keys
    // fromJson asks for, with empty lists.
    OrderedJson connectionList = OrderedJson::array();
    for (const Connection& connection : connections) connectionList.push_back(connectionJson(connection));
    OrderedJson groupList = OrderedJson::array();
    for (const Group& group : groups) groupList.push_back(groupJson(group));
    OrderedJson out = OrderedJson::object();
    out["available"] = available;
    out["uplinkRate"] = uplinkRate;
    out["downlinkRate"] = downlinkRate;
    out["uplinkTotal"] = uplinkTotal;
    out["downlinkTotal"] = downlinkTotal;
    out["connections"] = std::move(connectionList);
    out["groups"] = std::move(groupList);
    return out;
}

std::string TunnelStatsReport::encode() const { return json::writeLinkJson(toJson()); }

}  // namespace tavorin
