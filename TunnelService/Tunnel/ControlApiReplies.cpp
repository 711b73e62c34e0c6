/*
 * Turns the control API's JSON texts into plain values. Each reader parses the whole text first
 * and then takes fields out by key: required ones throw when missing, while the others fall back
 * to zero, an empty string or no value. One bad entry therefore fails the whole reply instead of
 * being left out. Times go through a hand-written RFC 3339 parser that returns no value on bad
 * text, which its callers here turn into an error. Nothing is kept between calls.
 */
#include "ControlApiReplies.h"

#include <charconv>

#include "clientcore/Models.h"
#include "clientcore/support/Json.h"

namespace tavorin::tunnel {

namespace json = clientcore::json;

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so a negative year is lowered first to round down:
    // year -1 gives era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The month becomes 0 for March and 11 for February. The factor 153 / 5 follows the run of 31
    // and 30 day months: April 1 is day (153 + 2) / 5 = 31.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of 1970-01-01 on this count: era 4 gives 584388, year 369 with day 306
    // gives 135080, and their sum less 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Takes exactly `count` digits and moves `text` past them only on success. After a failure `value`
// may hold part of the number.
bool readDigits(std::string_view& text, std::size_t count, int& value) {
    if (text.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool readChar(std::string_view& text, char expected) {
    if (text.empty() || (text.front() != expected)) return false;
    text.remove_prefix(1);
    return true;
}

std::int64_t integerOrZero(const json::ObjectReader& object, std::string_view key) {
    return object.optionalInteger(key).value_or(0);
}

std::string stringOrEmpty(const json::ObjectReader& object, std::string_view key) {
    return object.optionalString(key).value_or(std::string());
}

// Null means the key gave no value; a value of another type is an error, not an empty list.
const json::Json* optionalArray(const json::ObjectReader& object, std::string_view key) {
    const json::Json* value = object.optional(key);
    if (value && !value->is_array()) throw json::JsonError("not an array: " + std::string(key));
    return value;
}

EngineConnection readConnection(const json::Json& value) {
    const json::ObjectReader object(value);
    EngineConnection connection;
    connection.id = object.string("id");
    if (const json::Json* metadata = object.optional("metadata")) {
        const json::ObjectReader fields(*metadata);
        connection.host = stringOrEmpty(fields, "host");
        if (connection.host.empty()) connection.host = stringOrEmpty(fields, "destinationIP");
        connection.network = stringOrEmpty(fields, "network");
    }
    // A missing or empty chain leaves the outbound empty.
    if (const json::Json* chains = optionalArray(object, "chains"); chains && !chains->empty())
        connection.outbound = json::asString(chains->front(), "chains");
    connection.rule = stringOrEmpty(object, "rule");
    const std::string payload = stringOrEmpty(object, "rulePayload");
    // Rule "A" with payload "b" becomes "A b"; an empty rule takes the payload alone, without a
    // leading space.
    if (!payload.empty()) connection.rule += connection.rule.empty() ? payload : " " + payload;
    connection.upload = integerOrZero(object, "upload");
    connection.download = integerOrZero(object, "download");
    const std::optional<double> started = secondsSinceReferenceDate(object.string("start"));
    if (!started) throw json::JsonError("not a time: start");
    connection.startedAt = *started;
    return connection;
}

// Uses the entry at the end of the history. A missing or empty history just gives no value, but an
// unreadable time in that entry throws.
std::optional<DelayTest> lastTest(const json::ObjectReader& proxy) {
    const json::Json* history = optionalArray(proxy, "history");
    if (!history || history->empty()) return std::nullopt;
    const json::ObjectReader entry(history->back());
    const std::optional<double> time = secondsSinceReferenceDate(entry.string("time"));
    if (!time) throw json::JsonError("not a time: history");
    return DelayTest{*time, entry.integer("delay")};
}

}  // namespace

// Eats the text from the left, and anything left over at the end refuses it. For
// "2026-12-19T08:30:00+08:00" the day number is 20806, so the Unix time is 1797638400 + 30600 -
// 28800 = 1797640200, which is then moved to the 2001 epoch.
std::optional<double> secondsSinceReferenceDate(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 4, year) || !readChar(text, '-') || !readDigits(text, 2, month) ||
        !readChar(text, '-') || !readDigits(text, 2, day))
        return std::nullopt;
    if (text.empty() || (text.front() != 'T' && text.front() != 't' && text.front() != ' '))
        return std::nullopt;
    text.remove_prefix(1);
    if (!readDigits(text, 2, hour) || !readChar(text, ':') || !readDigits(text, 2, minute) ||
        !readChar(text, ':') || !readDigits(text, 2, second))
        return std::nullopt;
    // Plain digits cannot give a negative number, so the time fields need an upper limit only.
    // Second 60 is accepted for leap seconds and counts as the start of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    double fraction = 0;
    if (readChar(text, '.')) {
        double scale = 0.1;
        std::size_t digits = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            // For ".25" this adds 2 * 0.1 and then 5 * 0.01; a point with no digit after it is
            // refused below.
            fraction += (text.front() - '0') * scale;
            scale /= 10;
            text.remove_prefix(1);
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    int offsetMinutes = 0;
    // For UTC the offset simply stays 0. A time without a zone is refused, since it names no
    // definite instant.
    if (readChar(text, 'Z') || readChar(text, 'z')) {
    } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const int sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
        int offsetHours = 0, offsetRest = 0;
        if (!readDigits(text, 2, offsetHours) || !readChar(text, ':') || !readDigits(text, 2, offsetRest) ||
            offsetHours > 23 || offsetRest > 59)
            return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetRest);
    } else {
        return std::nullopt;
    }
    if (!text.empty()) return std::nullopt;
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Clocks east of UTC run ahead, so a positive offset is subtracted.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return clientcore::Timestamp::fromUnixSeconds(static_cast<double>(seconds) + fraction)
        .secondsSinceReferenceDate;
}

ConnectionsReply readConnections(std::string_view text) {
    const json::Json document = json::parse(text);
    const json::ObjectReader object(document);
    ConnectionsReply reply;
    reply.uploadTotal = integerOrZero(object, "uploadTotal");
    reply.downloadTotal = integerOrZero(object, "downloadTotal");
    if (const json::Json* connections = optionalArray(object, "connections")) {
        reply.connections.reserve(connections->size());
        for (const json::Json& connection : *connections)
            reply.connections.push_back(readConnection(connection));
    }
    return reply;
}

std::map<std::string, EngineProxy> readProxies(std::string_view text) {
    const json::Json document = json::parse(text);
    const json::ObjectReader object(document);
    std::map<std::string, EngineProxy> proxies;
    for (const auto& [tag, value] : object.object("proxies").items()) {
        const json::ObjectReader fields(value);
        EngineProxy proxy;
        proxy.type = fields.string("type");
        proxy.now = fields.optionalString("now");
        // A proxy without this list keeps `all` empty, which is what makes isGroup() false.
        if (const json::Json* all = optionalArray(fields, "all")) {
            for (const json::Json& member : *all) proxy.all.push_back(json::asString(member, "all"));
        }
        proxy.lastTest = lastTest(fields);
        proxies.emplace(tag, std::move(proxy));
    }
    return proxies;
}

std::map<std::string, std::int64_t> readGroupDelay(std::string_view text) {
    const json::Json document = json::parse(text);
    // Checked first because items() would also walk an array, with its indexes as the member
    // names.
    if (!document.is_object()) throw json::JsonError("not an object");
    std::map<std::string, std::int64_t> delays;
    for (const auto& [member, delay] : document.items())
        delays.emplace(member, json::asInteger(delay, member));
    return delays;
}

std::int64_t readProxyDelay(std::string_view text) {
    const json::Json document = json::parse(text);
    return json::ObjectReader(document).integer("delay");
}

// Both numbers are required. When this throws, ControlApi::takeTraffic() keeps the rates it had.
TrafficSample readTraffic(std::string_view line) {
    const json::Json document = json::parse(line);
    const json::ObjectReader object(document);
    return {object.integer("up"), object.integer("down")};
}

}  // namespace tavorin::tunnel
