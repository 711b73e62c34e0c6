// The profile document as text without a JSON tree in between: the reader takes the strict
// parser's events straight into the records, the writer puts the records straight into text.
// For every text and every snapshot they give what the tree path gives (snapshotFromJson over
// json::parse, json::dump over toJson): the same records, the same bytes, the same refusals
// with the same messages.
#include "model/ProfileDocument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "clientcore/Models.h"
#include "config/ConfigBuilderWriter.h"

namespace clientcore {

namespace {

using json::Json;
using json::JsonError;

// ---------------------------------------------------------------------------------------
// Reading

// What one open value of the text is read as.
enum class Shape : std::uint8_t {
    root,  // the whole text: one value, which must be an object
    snapshot,
    settings,
    node,
    options,
    transport,
    plugin,
    enterprise,
    rule,
    subscription,
    group,
    stringMap,  // headers, plugin options: every value a string
    records,    // nodes, rules, subscriptions, groups: every element an object of `element`
    uuids,      // an array of identifier texts
    strings,    // an array of texts
    skipped,    // a value no reader looks into: only the parser's own checks apply
};

// Compares positions in the enumeration, so a new record shape has to be declared between snapshot
// and group. The root lies outside that range and is handled as a case of its own.
bool isRecord(Shape shape) { return shape >= Shape::snapshot && shape <= Shape::group; }

// How a record reads one of its keys: ObjectReader's accessors, as the tree readers use them.
enum class Read : std::uint8_t {
    string,          // required string
    optionalString,  // missing and null read as absent
    integer,         // required integer within 64-bit signed
    optionalInteger,
    boolean,  // required
    optionalBoolean,
    optionalNumber,  // integer or float
    uuid,            // required
    optionalUuid,
    enumeration,          // required string, one of the enumeration's stored texts
    optionalEnumeration,  // the same when present and not null
    uuidArray,            // required
    stringArray,          // required
    stringMap,            // required
    optionalStringMap,
    record,               // required object (reader.object)
    optionalRecord,       // an object when present and not null
    recordArray,          // required array of records
    presentRecordArray,   // an array of records when the key is there; null is refused
    optionalRecordArray,  // an array of records when present and not null
};

// Asked in two places: close, for keys that did not arrive, and scalarField, for keys whose value
// is null; both then report a missing key. presentRecordArray is not listed because it may be left
// out, and scalarField refuses its null separately.
bool isRequired(Read read) {
    switch (read) {
        case Read::string:
        case Read::integer:
        case Read::boolean:
        case Read::uuid:
        case Read::enumeration:
        case Read::uuidArray:
        case Read::stringArray:
        case Read::stringMap:
        case Read::record:
        case Read::recordArray:
            return true;
        default:
            return false;
    }
}

// One row of a record's table. The row's position serves as reading order, as bit number in
// Frame::seen and as the index the setters compare with.
struct Field {
    std::string_view key;
    Read read;
    // Used only by the kinds that hold records; for a record array it is the shape of the
    // elements, not of the array.
    Shape child = Shape::skipped;  // the record (or the records' shape) of an object field
};

// Each record's keys in the order its tree reader reads them: the first fault in this order
// is the one reported.
constexpr Field snapshotFields[] = {
    {"nodes", Read::recordArray, Shape::node},
    {"selectedID", Read::optionalUuid},
    {"settings", Read::record, Shape::settings},
    {"subscriptions", Read::presentRecordArray, Shape::subscription},
    {"groups", Read::optionalRecordArray, Shape::group},
};
// Both a null and a missing "finalAction" leave the setting absent, while "mode" has to be one of
// the known texts.
constexpr Field settingsFields[] = {
    {"mode", Read::enumeration},
    {"dnsServer", Read::string},
    {"rules", Read::recordArray, Shape::rule},
    {"bootstrapDNS", Read::optionalString},
    {"finalAction", Read::optionalEnumeration},
};
// Frame::seen has 32 bits, one for each row of a table, so no table may grow beyond 32 rows. This
// is the longest, with 11.
constexpr Field nodeFields[] = {
    {"id", Read::uuid},
    {"name", Read::string},
    {"kind", Read::enumeration},
    {"host", Read::string},
    {"port", Read::integer},
    {"username", Read::optionalString},
    {"method", Read::optionalString},
    {"serverName", Read::optionalString},
    {"options", Read::optionalRecord, Shape::options},
    {"enterprise", Read::optionalRecord, Shape::enterprise},
    {"via", Read::optionalUuid},
};
// This is reading order, not the byte order the writer uses: if both "tls" and "alpn" are missing,
// the fault names "tls", although "alpn" sorts first.
constexpr Field optionsFields[] = {
    {"tls", Read::boolean},
    {"alpn", Read::stringArray},
    {"transport", Read::optionalRecord, Shape::transport},
    {"security", Read::optionalString},
    {"alterID", Read::optionalInteger},
    {"flow", Read::optionalString},
    {"packetEncoding", Read::optionalString},
    {"udp", Read::optionalBoolean},
    {"plugin", Read::optionalRecord, Shape::plugin},
};
constexpr Field transportFields[] = {
    {"type", Read::string},
    {"path", Read::optionalString},
    {"headers", Read::optionalStringMap},
    {"serviceName", Read::optionalString},
};
// This table must keep exactly two rows. The order of its faults may be swapped by note, which
// computes the other row as 1 - order.
constexpr Field pluginFields[] = {
    {"name", Read::string},
    {"options", Read::stringMap},
};
// All keys are optional, so {} is a valid record with nothing set.
constexpr Field enterpriseFields[] = {
    {"authGroup", Read::optionalString},
    {"serverPin", Read::optionalString},
    {"testURL", Read::optionalString},
};
constexpr Field ruleFields[] = {
    {"id", Read::uuid},
    {"kind", Read::enumeration},
    {"value", Read::string},
    {"action", Read::enumeration},
};
constexpr Field subscriptionFields[] = {
    {"id", Read::uuid},
    {"name", Read::string},
    {"nodeIDs", Read::uuidArray},
    {"lastUpdated", Read::optionalNumber},
};
constexpr Field groupFields[] = {
    {"id", Read::uuid},
    {"name", Read::string},
    {"kind", Read::enumeration},
    {"nodeIDs", Read::uuidArray},
    {"subscriptionIDs", Read::uuidArray},
    {"filter", Read::optionalString},
    {"selectedNodeID", Read::optionalUuid},
    {"allNodes", Read::optionalBoolean},
};

// Shapes that are not records get an empty span. A new record shape without a case here would
// compile, but its keys would all be treated as unknown and ignored.
std::span<const Field> fieldsOf(Shape shape) {
    switch (shape) {
        case Shape::snapshot:
            return snapshotFields;
        case Shape::settings:
            return settingsFields;
        case Shape::node:
            return nodeFields;
        case Shape::options:
            return optionsFields;
        case Shape::transport:
            return transportFields;
        case Shape::plugin:
            return pluginFields;
        case Shape::enterprise:
            return enterpriseFields;
        case Shape::rule:
            return ruleFields;
        case Shape::subscription:
            return subscriptionFields;
        case Shape::group:
            return groupFields;
        default:
            return {};
    }
}

// The place of `key` among `fields`. The setters below name every field by its key, so a
// reordered table cannot retarget one, and a key missing from its table stops the build.
template <std::size_t count>
consteval std::size_t at(const Field (&fields)[count], std::string_view key) {
    for (std::size_t index = 0; index < count; ++index)
        if (fields[index].key == key) return index;
    // A consteval function may not throw while it is evaluated, so reaching this line is a compile
    // error at the call and not an exception at run time.
    throw "no such field";
}

// The tree readers' messages.
std::string keyName(std::string_view key) { return std::string(1, '"').append(key).append(1, '"'); }
std::string missingKey(std::string_view key) { return "missing key " + keyName(key); }
// Gives, for example, "port": expected an integer, with the quotes around the key as part of the
// message.
std::string expected(std::string_view key, std::string_view what) {
    return keyName(key).append(": expected ").append(what);
}
// Names no key. It is used where the tree path hands the value itself to an ObjectReader: the
// root, the elements of record lists and the optional records.
const char* const notAnObject = "expected a JSON object";

// One scalar as the parser reports it.
struct Scalar {
    // The parser reports a number without a minus sign as unsigned, so a port of 443 arrives as
    // unsignedInteger and -1 as integer. Fields that take integers have to handle both.
    enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, floating, string };
    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    // Points to the parser's own string, which is good only during the event, so whoever keeps the
    // text has to copy it.
    const std::string* string = nullptr;
};
using Type = Scalar::Type;

// The largest possible index. As a field it means the current key is not read; as errorAt it means
// no fault yet, and any real order compares lower.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// One value that is open in the text. The frames form a stack from the root to the innermost open
// value, and an event is handled by the top one. Values go straight to target, while faults stay
// in the frame until close passes the first one up.
struct Frame {
    Shape shape = Shape::skipped;
    Shape element = Shape::skipped;  // records: each element's shape
    bool object = false;             // keys arrive (an object), or elements (an array)
    // The type is lost here, so shape and target have to be set together: the setters cast by
    // shape alone.
    void* target = nullptr;          // the record, list or map filled
    std::string_view name;           // lists and maps: the key they are read under
    // Taken from the parent when the value opens, so that a fault inside it can be ranked among
    // the parent's own faults when it closes.
    std::size_t order = 0;           // this value's place in its parent's reading order
    std::size_t field = none;        // records: the field of the current key; none for others
    std::size_t count = 0;           // arrays: elements so far
    // Bit i stands for row i of the record's table. It serves both to refuse a repeated key and to
    // find missing ones.
    std::uint32_t seen = 0;          // records: the fields whose keys arrived
    // Keys outside a record's fields and every key of a skipped object, kept only to refuse a
    // repeated key as the tree builder does.
    std::unique_ptr<std::unordered_set<std::string>> otherKeys;
    std::string mapKey;  // string maps: the current key
    // The first fault in reading order inside this value. A string map reads in key order.
    std::size_t errorAt = none;
    // Used by string maps only: the key that the kept fault belongs to.
    std::string errorKey;
    std::string error;
};

// The tree reader builds the plugin as ShadowsocksPlugin(reader.string("name"),
// reader.stringMap("options")): which of the two it reads first is the compiler's choice, and
// the same call finds it out here.
struct ArgumentOrder {
    // Receives the numbers of two counted reads. Left to right gives 1 and 2, so secondFirst is
    // false; right to left gives 2 and 1, so it is true.
    ArgumentOrder(std::size_t first, std::size_t second) : secondFirst(second < first) {}
    bool secondFirst;
};

bool pluginOptionsReadFirst() {
    static const bool optionsFirst = [] {
        std::size_t reads = 0;
        const auto read = [&reads] { return ++reads; };
        // The parentheses matter: in a braced list the arguments are evaluated from left to right
        // by rule, and the probe would no longer show what the compiler does with the call in
        // shadowsocksPluginFromJson.
        return ArgumentOrder(read(), read()).secondFirst;
    }();
    return optionsFirst;
}

// Keeps the fault with the lowest order, whatever the order of arrival. If a node's "port" (4) is
// faulty and a faulty "name" (1) follows later in the text, the name's message replaces the
// port's. With equal orders the first noted stays.
void note(Frame& frame, std::size_t order, std::string message) {
    static_assert(std::size(pluginFields) == 2, "the plugin's two fields swap their order");
    // Where the compiler reads the options first, a fault in "options" (row 1) becomes order 0 and
    // one in "name" (row 0) becomes order 1, so the options' fault wins.
    if (frame.shape == Shape::plugin && pluginOptionsReadFirst()) order = 1 - order;
    if (order < frame.errorAt) {
        frame.errorAt = order;
        frame.error = std::move(message);
    }
}

// A tree's map is walked in key order, so the fault to report is that of the smallest faulty key.
// With "b": 1 before "a": 2 in the text, "a" takes the place of "b". errorAt is set to 0 merely to
// mark that there is a fault.
void noteMapValue(Frame& map) {
    if (map.errorAt == none || map.mapKey < map.errorKey) {
        map.errorAt = 0;
        map.errorKey = map.mapKey;
        // Gives, for example, "headers".Host: expected a string; only the map's own name is
        // quoted.
        map.error = keyName(map.name).append(".").append(map.mapKey).append(": expected a string");
    }
}

// For a required enumeration. An unknown text leaves the slot as it was and returns false, from
// which the caller notes the fault.
template <typename Enum>
bool setEnumeration(Enum& slot, const std::string& text, std::optional<Enum> (*fromRaw)(std::string_view)) {
    const std::optional<Enum> value = fromRaw(text);
    if (value) slot = *value;
    return value.has_value();
}

// For an optional enumeration, whose slot takes the result of fromRaw as it is, so an unknown text
// leaves it absent.
template <typename Enum>
bool setEnumeration(std::optional<Enum>& slot, const std::string& text,
                    std::optional<Enum> (*fromRaw)(std::string_view)) {
    slot = fromRaw(text);
    return slot.has_value();
}

// The record's text field `index`.
void setString(Frame& frame, std::size_t index, const std::string& text) {
    switch (frame.shape) {
        case Shape::settings: {
            auto& settings = *static_cast<ClientSettings*>(frame.target);
            if (index == at(settingsFields, "dnsServer")) settings.dnsServer = text;
            if (index == at(settingsFields, "bootstrapDNS")) settings.bootstrapDNS = text;
            return;
        }
        case Shape::node: {
            auto& node = *static_cast<NodeProfile*>(frame.target);
            switch (index) {
                // at is evaluated by the compiler, so it can serve as a case label, and two labels
                // for the same key would not compile.
                case at(nodeFields, "name"):
                    node.name = text;
                    return;
                case at(nodeFields, "host"):
                    node.host = text;
                    return;
                case at(nodeFields, "username"):
                    // Assigning to an optional makes it present, even if the text is empty.
                    node.username = text;
                    return;
                case at(nodeFields, "method"):
                    node.method = text;
                    return;
                case at(nodeFields, "serverName"):
                    node.serverName = text;
                    return;
                default:
                    return;
            }
        }
        case Shape::options: {
            auto& options = *static_cast<ProtocolOptions*>(frame.target);
            switch (index) {
                case at(optionsFields, "security"):
                    options.security = text;
                    return;
                case at(optionsFields, "flow"):
                    options.flow = text;
                    return;
                case at(optionsFields, "packetEncoding"):
                    options.packetEncoding = text;
                    return;
                default:
                    return;
            }
        }
        case Shape::transport: {
            auto& transport = *static_cast<TransportOptions*>(frame.target);
            switch (index) {
                case at(transportFields, "type"):
                    transport.type = text;
                    return;
                case at(transportFields, "path"):
                    transport.path = text;
                    return;
                case at(transportFields, "serviceName"):
                    transport.serviceName = text;
                    return;
                default:
                    return;
            }
        }
        case Shape::plugin:
            if (index == at(pluginFields, "name")) static_cast<ShadowsocksPlugin*>(frame.target)->name = text;
            return;
        case Shape::enterprise: {
            auto& enterprise = *static_cast<EnterpriseOptions*>(frame.target);
            switch (index) {
                case at(enterpriseFields, "authGroup"):
                    enterprise.authGroup = text;
                    return;
                case at(enterpriseFields, "serverPin"):
                    enterprise.serverPin = text;
                    return;
                case at(enterpriseFields, "testURL"):
                    enterprise.testURL = text;
                    return;
                default:
                    return;
            }
        }
        case Shape::rule:
            if (index == at(ruleFields, "value")) static_cast<RouteRule*>(frame.target)->value = text;
            return;
        case Shape::subscription:
            if (index == at(subscriptionFields, "name"))
                static_cast<SubscriptionProfile*>(frame.target)->name = text;
            return;
        case Shape::group: {
            auto& group = *static_cast<ProxyGroup*>(frame.target);
            if (index == at(groupFields, "name")) group.name = text;
            if (index == at(groupFields, "filter")) group.filter = text;
            return;
        }
        default:
            return;
    }
}

// False when the text is none of the enumeration's stored texts.
bool setEnumeration(Frame& frame, std::size_t index, const std::string& text) {
    switch (frame.shape) {
        case Shape::settings: {
            auto& settings = *static_cast<ClientSettings*>(frame.target);
            if (index == at(settingsFields, "mode"))
                return setEnumeration(settings.mode, text, routingModeFromRaw);
            if (index == at(settingsFields, "finalAction"))
                return setEnumeration(settings.finalAction, text, ruleActionFromRaw);
            return true;
        }
        case Shape::node:
            if (index == at(nodeFields, "kind"))
                return setEnumeration(static_cast<NodeProfile*>(frame.target)->kind, text, proxyKindFromRaw);
            return true;
        case Shape::rule: {
            auto& rule = *static_cast<RouteRule*>(frame.target);
            if (index == at(ruleFields, "kind")) return setEnumeration(rule.kind, text, ruleKindFromRaw);
            if (index == at(ruleFields, "action"))
                return setEnumeration(rule.action, text, ruleActionFromRaw);
            return true;
        }
        case Shape::group:
            if (index == at(groupFields, "kind"))
                return setEnumeration(static_cast<ProxyGroup*>(frame.target)->kind, text, groupKindFromRaw);
            return true;
        default:
            return true;
    }
}

// Takes any 64-bit value; limits such as 65535 for a port are left to the validation.
void setInteger(Frame& frame, std::size_t index, std::int64_t value) {
    if (frame.shape == Shape::node && index == at(nodeFields, "port"))
        static_cast<NodeProfile*>(frame.target)->port = value;
    else if (frame.shape == Shape::options && index == at(optionsFields, "alterID"))
        static_cast<ProtocolOptions*>(frame.target)->alterID = value;
}

void setBoolean(Frame& frame, std::size_t index, bool value) {
    if (frame.shape == Shape::options) {
        auto& options = *static_cast<ProtocolOptions*>(frame.target);
        if (index == at(optionsFields, "tls")) options.tls = value;
        if (index == at(optionsFields, "udp")) options.udp = value;
    } else if (frame.shape == Shape::group && index == at(groupFields, "allNodes")) {
        static_cast<ProxyGroup*>(frame.target)->allNodes = value;
    }
}

// The identifier is parsed already, so this only stores it. For selectedID, via and selectedNodeID
// the assignment also makes the optional present.
void setUuid(Frame& frame, std::size_t index, const Uuid& id) {
    switch (frame.shape) {
        case Shape::snapshot:
            if (index == at(snapshotFields, "selectedID"))
                static_cast<ProfileSnapshot*>(frame.target)->selectedID = id;
            return;
        case Shape::node: {
            auto& node = *static_cast<NodeProfile*>(frame.target);
            if (index == at(nodeFields, "id")) node.id = id;
            if (index == at(nodeFields, "via")) node.via = id;
            return;
        }
        case Shape::rule:
            if (index == at(ruleFields, "id")) static_cast<RouteRule*>(frame.target)->id = id;
            return;
        case Shape::subscription:
            if (index == at(subscriptionFields, "id"))
                static_cast<SubscriptionProfile*>(frame.target)->id = id;
            return;
        case Shape::group: {
            auto& group = *static_cast<ProxyGroup*>(frame.target);
            if (index == at(groupFields, "id")) group.id = id;
            if (index == at(groupFields, "selectedNodeID")) group.selectedNodeID = id;
            return;
        }
        default:
            return;
    }
}

// The list, map or nested record that the object or array of field `index` fills.
void* containerOf(Frame& frame, std::size_t index) {
    switch (frame.shape) {
        case Shape::snapshot: {
            auto& snapshot = *static_cast<ProfileSnapshot*>(frame.target);
            switch (index) {
                case at(snapshotFields, "nodes"):
                    // The frame needs the plain vector, because appendRecord casts the target back
                    // to exactly that type.
                    return &snapshot.nodes.mutableItems();
                case at(snapshotFields, "settings"):
                    return &snapshot.settings;
                case at(snapshotFields, "subscriptions"):
                    return &snapshot.subscriptions;
                case at(snapshotFields, "groups"):
                    return &snapshot.groups;
                default:
                    return nullptr;
            }
        }
        case Shape::settings:
            if (index == at(settingsFields, "rules"))
                return &static_cast<ClientSettings*>(frame.target)->rules;
            return nullptr;
        case Shape::node: {
            auto& node = *static_cast<NodeProfile*>(frame.target);
            // emplace would discard earlier content, but it runs once for a node, since key
            // refuses a repeated "options" before its value opens.
            if (index == at(nodeFields, "options")) return &node.options.emplace();
            if (index == at(nodeFields, "enterprise")) return &node.enterprise.emplace();
            return nullptr;
        }
        case Shape::options: {
            auto& options = *static_cast<ProtocolOptions*>(frame.target);
            switch (index) {
                case at(optionsFields, "alpn"):
                    return &options.alpn;
                case at(optionsFields, "transport"):
                    return &options.transport.emplace();
                case at(optionsFields, "plugin"):
                    return &options.plugin.emplace();
                default:
                    return nullptr;
            }
        }
        case Shape::transport:
            if (index == at(transportFields, "headers"))
                return &static_cast<TransportOptions*>(frame.target)->headers.emplace();
            return nullptr;
        case Shape::plugin:
            if (index == at(pluginFields, "options"))
                return &static_cast<ShadowsocksPlugin*>(frame.target)->options;
            return nullptr;
        case Shape::subscription:
            if (index == at(subscriptionFields, "nodeIDs"))
                return &static_cast<SubscriptionProfile*>(frame.target)->nodeIDs;
            return nullptr;
        case Shape::group: {
            auto& group = *static_cast<ProxyGroup*>(frame.target);
            if (index == at(groupFields, "nodeIDs")) return &group.nodeIDs;
            if (index == at(groupFields, "subscriptionIDs")) return &group.subscriptionIDs;
            return nullptr;
        }
        default:
            return nullptr;
    }
}

// A new element at the end of a record list.
void* appendRecord(Frame& list) {
    switch (list.element) {
        case Shape::node:
            // The vector types must be the ones containerOf hands out, as nothing checks the cast
            // from void*.
            return &static_cast<std::vector<NodeProfile>*>(list.target)->emplace_back();
        case Shape::rule:
            return &static_cast<std::vector<RouteRule>*>(list.target)->emplace_back();
        case Shape::subscription:
            return &static_cast<std::vector<SubscriptionProfile>*>(list.target)->emplace_back();
        case Shape::group:
            return &static_cast<std::vector<ProxyGroup>*>(list.target)->emplace_back();
        default:
            return nullptr;
    }
}

// Takes the parser's events straight into a ProfileSnapshot. A fault of the parser's own
// (syntax, a repeated key, nesting, a number out of range) stops the parse, as it stops the
// tree builder; a fault of the records is noted and reported once the whole text parsed,
// so a text with both reports the parser's, as the tree path does.
class SnapshotReader {
   public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit SnapshotReader(std::size_t maxDepth) : maxDepth_(maxDepth) {
        // Never more than maxDepth open values and the root: frames never move.
        frames_.reserve(maxDepth + 2);
        // The root frame stays at the bottom until the end. It collects the fault that
        // decodeSnapshot reports and gives close a parent for the outermost value.
        frames_.emplace_back().shape = Shape::root;
    }

    bool null() { return scalar(Scalar{}); }
    bool boolean(bool value) {
        Scalar s;
        s.type = Type::boolean;
        s.boolean = value;
        return scalar(s);
    }
    bool number_integer(number_integer_t value) {
        Scalar s;
        s.type = Type::integer;
        s.integer = value;
        return scalar(s);
    }
    bool number_unsigned(number_unsigned_t value) {
        Scalar s;
        s.type = Type::unsignedInteger;
        s.unsignedInteger = value;
        return scalar(s);
    }
    bool number_float(number_float_t value, const string_t&) {
        // Stands before the call of scalar, so an infinite value or NaN is refused even under a
        // key that no record reads.
        if (!std::isfinite(value)) return fail("JSON number out of range");
        Scalar s;
        s.type = Type::floating;
        s.floating = value;
        return scalar(s);
    }
    bool string(string_t& value) {
        Scalar s;
        s.type = Type::string;
        // No copy is made: the setters take what they need before this event returns.
        s.string = &value;
        return scalar(s);
    }
    bool binary(binary_t&) { return fail("JSON binary value"); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    // Objects and arrays close alike, since the frame on top knows which of them it is.
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& key);

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // nlohmann's text quotes the last token read, which may be part of a value.
        return fail("JSON syntax error at byte " + std::to_string(position));
    }

    const std::string& error() const { return parseError_; }
    // The records' first fault, when there is one.
    const std::string* recordError() const {
        // One look at the root is enough, because close hands the first fault of a value to its
        // parent, level by level.
        return frames_.front().errorAt == none ? nullptr : &frames_.front().error;
    }
    ProfileSnapshot& snapshot() { return snapshot_; }

   private:
    // Returning false makes the parser stop. Only the first message is kept, so a later call can't
    // hide the cause.
    bool fail(std::string message) {
        if (parseError_.empty()) parseError_ = std::move(message);
        return false;
    }

    // The current position in a value's reading order: the field's row in an object, the number of
    // finished elements in an array. Under an unknown key it is none, and note keeps nothing at
    // that order.
    static std::size_t place(const Frame& frame) { return frame.object ? frame.field : frame.count; }

    Frame& push(Shape shape, bool object, void* target, std::string_view name = {},
                Shape element = Shape::skipped) {
        // Has to be read before the new frame is added, as back() is still the parent here.
        const std::size_t order = place(frames_.back());
        Frame& frame = frames_.emplace_back();
        frame.shape = shape;
        frame.element = element;
        frame.object = object;
        frame.target = target;
        frame.name = name;
        frame.order = order;
        return frame;
    }

    bool scalar(const Scalar& value);
    bool open(bool object);
    bool close();
    void scalarField(Frame& frame, const Field& field, const Scalar& value);
    void openField(Frame& frame, const Field& field, bool object);

    std::size_t maxDepth_;
    std::vector<Frame> frames_;
    ProfileSnapshot snapshot_;
    std::string parseError_;
};

bool SnapshotReader::key(string_t& key) {
    Frame& frame = frames_.back();
    if (isRecord(frame.shape)) {
        const std::span<const Field> fields = fieldsOf(frame.shape);
        // Cleared for each key. Otherwise the value of an unknown key would be stored in the field
        // that was read before it.
        frame.field = none;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key == key) {
                frame.field = i;
                break;
            }
        }
        if (frame.field != none) {
            // For "port", row 4 of the node's table, the bit is 16. If it is set already, the key
            // has come before in this object, and the parse stops whatever the values are.
            const std::uint32_t bit = 1u << frame.field;
            if ((frame.seen & bit) != 0) return fail("duplicate JSON key \"" + key + "\"");
            frame.seen |= bit;
            return true;
        }
    } else if (frame.shape == Shape::stringMap) {
        // The map itself serves to detect repeats: the key goes in at once with an empty text, and
        // scalar fills it in later. If the value turns out not to be a string, the empty text
        // stays, but the fault keeps the snapshot from being returned.
        if (!static_cast<std::map<std::string, std::string>*>(frame.target)->try_emplace(key).second)
            return fail("duplicate JSON key \"" + key + "\"");
        frame.mapKey = key;
        return true;
    }
    // The set is made when the first such key arrives, so a record that has only known keys
    // allocates nothing for this check.
    if (!frame.otherKeys) frame.otherKeys = std::make_unique<std::unordered_set<std::string>>();
    if (!frame.otherKeys->insert(key).second) return fail("duplicate JSON key \"" + key + "\"");
    return true;
}

// Hands one plain value to the innermost open value. A wrong type is noted and doesn't stop the
// parse, so the rest of the text still gets its syntax check.
bool SnapshotReader::scalar(const Scalar& value) {
    Frame& frame = frames_.back();
    switch (frame.shape) {
        case Shape::root:
            // A text that is just a number or a string ends here; the snapshot needs an object at
            // the top.
            note(frame, 0, notAnObject);
            break;
        case Shape::skipped:
            break;
        case Shape::stringMap:
            if (value.type == Type::string) {
                (*static_cast<std::map<std::string, std::string>*>(frame.target))[frame.mapKey] =
                    *value.string;
            } else {
                noteMapValue(frame);
            }
            break;
        case Shape::records:
            note(frame, frame.count, notAnObject);
            break;
        case Shape::uuids: {
            std::optional<Uuid> id;
            // id stays empty for a value that is no string, null included, so a wrong type and a
            // malformed identifier get the same message.
            if (value.type == Type::string) id = Uuid::parse(*value.string);
            if (id)
                static_cast<std::vector<Uuid>*>(frame.target)->push_back(*id);
            else
                note(frame, frame.count, keyName(frame.name).append(" element: expected a UUID"));
            break;
        }
        case Shape::strings:
            if (value.type == Type::string)
                static_cast<std::vector<std::string>*>(frame.target)->push_back(*value.string);
            else
                note(frame, frame.count, keyName(frame.name).append(" element: expected a string"));
            break;
        default:
            // Without a field the key is unknown to the record, and its value is dropped.
            if (frame.field != none) scalarField(frame, fieldsOf(frame.shape)[frame.field], value);
            break;
    }
    // Counted after the element was handled, because the notes above use the count as the
    // element's position, starting from 0.
    if (!frame.object) ++frame.count;
    return true;
}

void SnapshotReader::scalarField(Frame& frame, const Field& field, const Scalar& value) {
    const std::size_t index = frame.field;
    // Null comes before the types: for an optional field it leaves the value absent, for a
    // required one it counts as missing. "port": null gives missing key "port" and not a complaint
    // about the type.
    if (value.type == Type::null) {
        // A null "subscriptions" is a fault even though the key may be left out entirely.
        if (isRequired(field.read) || field.read == Read::presentRecordArray)
            note(frame, index, missingKey(field.key));
        return;
    }
    const bool isString = value.type == Type::string;
    switch (field.read) {
        case Read::string:
        case Read::optionalString:
            if (isString)
                setString(frame, index, *value.string);
            else
                note(frame, index, expected(field.key, "a string"));
            return;
        case Read::enumeration:
        case Read::optionalEnumeration:
            if (!isString)
                note(frame, index, expected(field.key, "a string"));
            else if (!setEnumeration(frame, index, *value.string))
                note(frame, index, std::string(field.key) + ": unknown value");
            return;
        case Read::integer:
        case Read::optionalInteger:
            if (value.type == Type::unsignedInteger) {
                // The largest accepted value is 9223372036854775807. One more would turn negative
                // in the cast below, so it is refused with a message of its own.
                if (value.unsignedInteger >
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    note(frame, index, keyName(field.key) + ": integer out of range");
                else
                    setInteger(frame, index, static_cast<std::int64_t>(value.unsignedInteger));
            } else if (value.type == Type::integer) {
                setInteger(frame, index, value.integer);
            } else {
                // Floating values end up here too: a port written as 443.0 is refused, not
                // rounded.
                note(frame, index, expected(field.key, "an integer"));
            }
            return;
        case Read::boolean:
        case Read::optionalBoolean:
            if (value.type == Type::boolean)
                setBoolean(frame, index, value.boolean);
            else
                note(frame, index, expected(field.key, "a Boolean"));
            return;
        // All three number forms are taken. An integer beyond 2^53 may be rounded to the nearest
        // double.
        case Read::optionalNumber: {
            double number = 0;
            if (value.type == Type::floating)
                number = value.floating;
            else if (value.type == Type::integer)
                number = static_cast<double>(value.integer);
            else if (value.type == Type::unsignedInteger)
                number = static_cast<double>(value.unsignedInteger);
            else {
                note(frame, index, expected(field.key, "a number"));
                return;
            }
            // The cast is fixed, because "lastUpdated" is the only field with this kind of read. A
            // second such field in another record would need a choice by shape here.
            static_cast<SubscriptionProfile*>(frame.target)->lastUpdated = Timestamp{number};
            return;
        }
        case Read::uuid:
        case Read::optionalUuid: {
            const std::optional<Uuid> id = isString ? Uuid::parse(*value.string) : std::nullopt;
            if (id)
                setUuid(frame, index, *id);
            else
                note(frame, index, expected(field.key, "a UUID"));
            return;
        }
        // A scalar can't be a list. Arrays themselves arrive through openField, which pushes a
        // frame for them.
        case Read::uuidArray:
        case Read::stringArray:
        case Read::recordArray:
        case Read::presentRecordArray:
            note(frame, index, expected(field.key, "an array"));
            return;
        case Read::stringMap:
        case Read::optionalStringMap:
        case Read::record:
            note(frame, index, expected(field.key, "an object"));
            return;
        case Read::optionalRecord:
            // The tree path passes such a value straight to the nested record's reader, whose
            // complaint names no key.
            note(frame, index, notAnObject);
            return;
        case Read::optionalRecordArray:
            // Repeats the wording that snapshotFromJson uses for "groups", which has no quotes
            // around the key.
            note(frame, index, std::string(field.key) + ": not an array");
            return;
    }
}

bool SnapshotReader::open(bool object) {
    // The root is no open value of the text.
    if (frames_.size() - 1 >= maxDepth_) return fail("JSON nested too deeply");
    Frame& parent = frames_.back();
    // Each way out with true pushes exactly one frame, since close pops one for the matching end.
    // Where the value has no place, its fault is noted and a skipped frame is pushed below.
    switch (parent.shape) {
        case Shape::root:
            if (object) {
                push(Shape::snapshot, true, &snapshot_);
                return true;
            }
            note(parent, 0, notAnObject);
            break;
        case Shape::skipped:
            break;
        case Shape::stringMap:
            noteMapValue(parent);
            break;
        case Shape::records:
            if (object) {
                // The record is appended before its contents are known. If it proves faulty it
                // stays in the list half filled, and the fault makes decodeSnapshot throw.
                push(parent.element, true, appendRecord(parent));
                return true;
            }
            note(parent, parent.count, notAnObject);
            break;
        case Shape::uuids:
            note(parent, parent.count, keyName(parent.name).append(" element: expected a UUID"));
            break;
        case Shape::strings:
            note(parent, parent.count, keyName(parent.name).append(" element: expected a string"));
            break;
        default:
            if (parent.field != none) {
                // Pushes the frame itself, for a fitting value as well as for a wrong one, so
                // nothing may be pushed again here.
                openField(parent, fieldsOf(parent.shape)[parent.field], object);
                return true;
            }
            break;
    }
    // The contents are still walked under this frame, with repeated keys, depth and syntax
    // checked, but nothing in them is stored.
    push(Shape::skipped, object, nullptr);
    return true;
}

// Pairs the field's kind of read with the kind of bracket. A fitting value gets a frame that fills
// the record's own list, map or nested record; any other sets message and leaves the switch to be
// noted.
void SnapshotReader::openField(Frame& frame, const Field& field, bool object) {
    const std::size_t index = frame.field;
    std::string message;
    switch (field.read) {
        case Read::string:
        case Read::optionalString:
        case Read::enumeration:
        case Read::optionalEnumeration:
            message = expected(field.key, "a string");
            break;
        case Read::integer:
        case Read::optionalInteger:
            message = expected(field.key, "an integer");
            break;
        case Read::boolean:
        case Read::optionalBoolean:
            message = expected(field.key, "a Boolean");
            break;
        case Read::optionalNumber:
            message = expected(field.key, "a number");
            break;
        case Read::uuid:
        case Read::optionalUuid:
            message = expected(field.key, "a UUID");
            break;
        case Read::uuidArray:
        case Read::stringArray:
            if (!object) {
                // The key's name goes along, as the faults of single elements quote it.
                push(field.read == Read::uuidArray ? Shape::uuids : Shape::strings, false,
                     containerOf(frame, index), field.key);
                return;
            }
            message = expected(field.key, "an array");
            break;
        case Read::stringMap:
        case Read::optionalStringMap:
            if (object) {
                push(Shape::stringMap, true, containerOf(frame, index), field.key);
                return;
            }
            message = expected(field.key, "an object");
            break;
        case Read::record:
            if (object) {
                push(field.child, true, containerOf(frame, index));
                return;
            }
            message = expected(field.key, "an object");
            break;
        case Read::optionalRecord:
            if (object) {
                push(field.child, true, containerOf(frame, index));
                return;
            }
            message = notAnObject;
            break;
        case Read::recordArray:
        case Read::presentRecordArray:
        case Read::optionalRecordArray:
            if (!object) {
                // The list's frame carries the shape of its elements; open passes it on to the
                // frame of each object in the list.
                push(Shape::records, false, containerOf(frame, index), field.key, field.child);
                return;
            }
            // The two wordings follow the tree path: "groups" is tested by hand there, the other
            // lists by reader.array.
            message = field.read == Read::optionalRecordArray ? std::string(field.key) + ": not an array"
                                                              : expected(field.key, "an array");
            break;
    }
    // The wrong value is skipped and not cut short, so a syntax error further on in the text still
    // takes precedence over this fault.
    note(frame, index, std::move(message));
    push(Shape::skipped, object, nullptr);
}

bool SnapshotReader::close() {
    Frame& frame = frames_.back();
    if (isRecord(frame.shape)) {
        const std::span<const Field> fields = fieldsOf(frame.shape);
        // Missing keys can be known only at the end of the object. note ranks them with the faults
        // already found: with "id" missing and "name" of the wrong type, the missing "id" (0) wins
        // over "name" (1).
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if ((frame.seen & (1u << i)) == 0 && isRequired(fields[i].read)) {
                note(frame, i, missingKey(fields[i].key));
            }
        }
    }
    // There is a parent for any value that closes, because the root frame is not closed by an
    // event.
    Frame& parent = frames_[frames_.size() - 2];
    // Has to come before pop_back, which destroys the frame and its message. The parent ranks the
    // fault by the place of the whole value, so the inner order plays no further part.
    if (frame.errorAt != none) note(parent, frame.order, std::move(frame.error));
    frames_.pop_back();
    // The value just closed was an element if the parent is an array. Counting after the note
    // gives the fault its own position and not the next one's.
    if (!parent.object) ++parent.count;
    return true;
}

// ---------------------------------------------------------------------------------------
// Writing

using Text = ConfigBuilder::writer::JsonText;
// Passed to quoted when no character is to stand before or after the string.
constexpr char noPunctuation = Text::none;

// Members written in the order the keys sort in, as a tree's map keeps them: every writer
// below lists its keys in byte order.
class Members {
   public:
    explicit Members(Text& out) : out_(out) { out_.text.push_back('{'); }
    // The members that follow others written in another text: the rest of an object whose
    // opening and first members are there.
    struct Following {};
    // Starts with first_ false, so the first key gets a comma before it and the text can be joined
    // to the one that opened the object.
    Members(Text& out, Following) : out_(out), first_(false) {}
    // A copy would have a first_ of its own and could set a comma wrongly.
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    // The name is written without escaping, which suits the fixed plain keys used here. Keys that
    // come from data go through quoted, as in writeTextMap.
    Text& key(std::string_view name) {
        if (!first_) out_.text.push_back(',');
        first_ = false;
        out_.text.push_back('"');
        out_.text.append(name);
        out_.text.append("\":", 2);
        return out_;
    }
    void close() { out_.text.push_back('}'); }

   private:
    Text& out_;
    bool first_ = true;
};

void writeText(Text& out, std::string_view value) { out.quoted(noPunctuation, value, noPunctuation); }

// Puts the quoted identifier together in a local buffer and appends it in one go. The digits are
// upper case and have to match Uuid::text, which the tree path uses. None of these characters
// needs escaping.
void writeUuid(Text& out, const Uuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // 32 digits, 4 dashes and 2 quotes make 38 characters.
    std::array<char, 38> piece{};
    std::size_t at = 0;
    piece[at++] = '"';
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        // Dashes stand before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) piece[at++] = '-';
        piece[at++] = digits[id.bytes[i] >> 4];
        piece[at++] = digits[id.bytes[i] & 0x0F];
    }
    piece[at++] = '"';
    out.text.append(piece.data(), at);
}

void writeUuids(Text& out, const std::vector<Uuid>& ids) {
    out.text.push_back('[');
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out.text.push_back(',');
        writeUuid(out, ids[i]);
    }
    out.text.push_back(']');
}

void writeTexts(Text& out, const std::vector<std::string>& texts) {
    out.text.push_back('[');
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.quoted(i > 0 ? ',' : noPunctuation, texts[i], noPunctuation);
    out.text.push_back(']');
}

void writeTextMap(Text& out, const std::map<std::string, std::string>& map) {
    out.text.push_back('{');
    bool first = true;
    // std::map walks its keys in byte order, the same order a JSON tree would give them, so no
    // sorting is needed.
    for (const auto& [key, value] : map) {
        out.quoted(first ? noPunctuation : ',', key, ':');
        first = false;
        writeText(out, value);
    }
    out.text.push_back('}');
}

void writeOptionalText(Members& members, std::string_view key, const std::optional<std::string>& value) {
    // key is called only for a present value. Calling it first would leave a comma and a key
    // without a value in the text.
    if (value) writeText(members.key(key), *value);
}

void writeOptionalUuid(Members& members, std::string_view key, const std::optional<Uuid>& value) {
    if (value) writeUuid(members.key(key), *value);
}

// The required "type" comes last here because the keys are in byte order; transportFields has it
// first because that is reading order.
void writeTransport(Text& out, const TransportOptions& transport) {
    Members members(out);
    if (transport.headers) writeTextMap(members.key("headers"), *transport.headers);
    writeOptionalText(members, "path", transport.path);
    writeOptionalText(members, "serviceName", transport.serviceName);
    writeText(members.key("type"), transport.type);
    members.close();
}

void writePlugin(Text& out, const ShadowsocksPlugin& plugin) {
    Members members(out);
    writeText(members.key("name"), plugin.name);
    writeTextMap(members.key("options"), plugin.options);
    members.close();
}

void writeOptions(Text& out, const ProtocolOptions& options) {
    Members members(out);
    writeTexts(members.key("alpn"), options.alpn);
    // "alpn" comes before "alterID" since p sorts before t. A key added out of order would make
    // the bytes differ from those of json::dump.
    if (options.alterID) members.key("alterID").integer(*options.alterID);
    writeOptionalText(members, "flow", options.flow);
    writeOptionalText(members, "packetEncoding", options.packetEncoding);
    if (options.plugin) writePlugin(members.key("plugin"), *options.plugin);
    writeOptionalText(members, "security", options.security);
    // "tls" and "alpn" are written without a condition, because reading back requires both.
    members.key("tls").boolean(options.tls);
    if (options.transport) writeTransport(members.key("transport"), *options.transport);
    if (options.udp) members.key("udp").boolean(*options.udp);
    members.close();
}

void writeEnterprise(Text& out, const EnterpriseOptions& enterprise) {
    Members members(out);
    writeOptionalText(members, "authGroup", enterprise.authGroup);
    writeOptionalText(members, "serverPin", enterprise.serverPin);
    writeOptionalText(members, "testURL", enterprise.testURL);
    members.close();
}

// The key order is independent of nodeFields: the table decides which fault is reported, this
// function decides the bytes.
void writeNode(Text& out, const NodeProfile& node) {
    Members members(out);
    if (node.enterprise) writeEnterprise(members.key("enterprise"), *node.enterprise);
    writeText(members.key("host"), node.host);
    writeUuid(members.key("id"), node.id);
    writeText(members.key("kind"), rawValue(node.kind));
    writeOptionalText(members, "method", node.method);
    writeText(members.key("name"), node.name);
    if (node.options) writeOptions(members.key("options"), *node.options);
    members.key("port").integer(node.port);
    writeOptionalText(members, "serverName", node.serverName);
    writeOptionalText(members, "username", node.username);
    writeOptionalUuid(members, "via", node.via);
    members.close();
}

void writeGroup(Text& out, const ProxyGroup& group) {
    Members members(out);
    // A present false is written as false, so it stays distinct from an absent setting.
    if (group.allNodes) members.key("allNodes").boolean(*group.allNodes);
    writeOptionalText(members, "filter", group.filter);
    writeUuid(members.key("id"), group.id);
    writeText(members.key("kind"), rawValue(group.kind));
    writeText(members.key("name"), group.name);
    writeUuids(members.key("nodeIDs"), group.nodeIDs);
    writeOptionalUuid(members, "selectedNodeID", group.selectedNodeID);
    writeUuids(members.key("subscriptionIDs"), group.subscriptionIDs);
    members.close();
}

void writeRule(Text& out, const RouteRule& rule) {
    Members members(out);
    writeText(members.key("action"), rawValue(rule.action));
    writeUuid(members.key("id"), rule.id);
    writeText(members.key("kind"), rawValue(rule.kind));
    writeText(members.key("value"), rule.value);
    members.close();
}

void writeSettings(Text& out, const ClientSettings& settings) {
    Members members(out);
    writeOptionalText(members, "bootstrapDNS", settings.bootstrapDNS);
    writeText(members.key("dnsServer"), settings.dnsServer);
    if (settings.finalAction) writeText(members.key("finalAction"), rawValue(*settings.finalAction));
    writeText(members.key("mode"), rawValue(settings.mode));
    // key returns the same text as out, so the brackets and rules land right behind the key.
    Text& rules = members.key("rules");
    rules.text.push_back('[');
    for (std::size_t i = 0; i < settings.rules.size(); ++i) {
        if (i > 0) rules.text.push_back(',');
        writeRule(rules, settings.rules[i]);
    }
    rules.text.push_back(']');
    members.close();
}

void writeSubscription(Text& out, const SubscriptionProfile& subscription) {
    Members members(out);
    writeUuid(members.key("id"), subscription.id);
    if (subscription.lastUpdated) {
        const double seconds = subscription.lastUpdated->secondsSinceReferenceDate;
        // JSON has no form for these; writing null would silently drop the date.
        if (!std::isfinite(seconds)) throw JsonError("lastUpdated: not a finite number");
        // The shortest text that reads back as the same double, as json::dump writes it.
        std::array<char, 64> digits{};
        // No terminating zero is written; the returned end gives the length. A whole number such
        // as 12 comes out as 12.0, just as json::dump would write it.
        char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), seconds);
        members.key("lastUpdated").text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    }
    writeText(members.key("name"), subscription.name);
    writeUuids(members.key("nodeIDs"), subscription.nodeIDs);
    members.close();
}

// Calls write for each record in list order with commas between them, so an empty list gives [].
template <typename Record>
void writeList(Text& out, const std::vector<Record>& records, void (*write)(Text&, const Record&)) {
    out.text.push_back('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.text.push_back(',');
        write(out, records[i]);
    }
    out.text.push_back(']');
}

// About what one record of each list takes, so the text is seldom copied while it grows.
constexpr std::size_t usualNodeLength = 256;
// An identifier takes 38 characters with its quotes, and a comma follows.
constexpr std::size_t usualIdentifierLength = 39;
constexpr std::size_t usualGroupLength = 256;
constexpr std::size_t usualRecordLength = 128;

// One group with 10 nodes and 2 subscriptions is taken as 64 + 256 + 12 * 39 = 788 bytes.
std::size_t usualGroupsLength(const ProfileSnapshot& snapshot) {
    std::size_t length = 64;
    for (const ProxyGroup& group : snapshot.groups)
        length +=
            usualGroupLength + (group.nodeIDs.size() + group.subscriptionIDs.size()) * usualIdentifierLength;
    return length;
}

std::size_t usualNodesLength(const std::vector<NodeProfile>& nodes) {
    // The 2 stands for the brackets of the list.
    return 2 + nodes.size() * usualNodeLength;
}

// With 4 rules and no subscription this gives 448 + 4 * 128 = 960 bytes. A long identifier list in
// a subscription is counted on top.
std::size_t usualRestLength(const ProfileSnapshot& snapshot) {
    std::size_t length = 448 + snapshot.settings.rules.size() * usualRecordLength;
    for (const SubscriptionProfile& subscription : snapshot.subscriptions)
        length += usualRecordLength + subscription.nodeIDs.size() * usualIdentifierLength;
    return length;
}

// The root object's members up to the node list, which comes next under the key written last.
void writeBeforeNodes(Members& members, const ProfileSnapshot& snapshot) {
    writeList(members.key("groups"), snapshot.groups, writeGroup);
    // The text now ends in "nodes": with no value. Whoever calls this has to put the node list
    // there, directly or by joining the texts.
    members.key("nodes");
}

// The members that follow the node list, and the object's end.
void writeAfterNodes(Members& members, const ProfileSnapshot& snapshot) {
    writeOptionalUuid(members, "selectedID", snapshot.selectedID);
    writeSettings(members.key("settings"), snapshot.settings);
    writeList(members.key("subscriptions"), snapshot.subscriptions, writeSubscription);
    members.close();
}

}  // namespace

std::string encodeSnapshot(const ProfileSnapshot& snapshot) {
    Text out;
    // Space for all three parts is reserved at once, since the whole document goes into one text
    // here.
    out.text.reserve(usualGroupsLength(snapshot) + usualNodesLength(snapshot.nodes) +
                     usualRestLength(snapshot));
    Members members(out);
    writeBeforeNodes(members, snapshot);
    // Goes to out directly, as writeBeforeNodes has written the key already. The Members object
    // stays open across the list and sets the comma before the next key.
    writeList(out, snapshot.nodes.items(), writeNode);
    writeAfterNodes(members, snapshot);
    // A text that is not UTF-8 fails only now, after every other check, as json::dump fails.
    out.requireUTF8();
    return std::move(out.text);
}

namespace document {

// Writes the same bytes as the list in encodeSnapshot, but in pieces that end after whole nodes.
// With a pieceLength of 1000 and nodes of 300 bytes, the first piece holds four nodes and has 1204
// bytes: one bracket, four nodes and three commas.
void encodeNodes(const std::vector<NodeProfile>& nodes, std::size_t pieceLength,
                 const std::function<void(std::string_view piece)>& write) {
    Text out;
    // A piece can exceed pieceLength by its last node, so room for a usual one is added; a short
    // list reserves just its own estimate.
    out.text.reserve(std::min(usualNodesLength(nodes), pieceLength + usualNodeLength));
    const auto handOut = [&] {
        // Checked piece by piece, so when a late node holds invalid text the earlier pieces have
        // been handed out before the exception.
        out.requireUTF8();
        // The view is valid only during the call, as the text is cleared right after it. A
        // receiver that needs the piece for longer has to copy it.
        write(out.text);
        out.text.clear();
    };
    out.text.push_back('[');
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The comma opens the next node's part, so a piece that follows another may begin with
        // one.
        if (i > 0) out.text.push_back(',');
        writeNode(out, nodes[i]);
        if (out.text.size() >= pieceLength) handOut();
    }
    out.text.push_back(']');
    // Runs even if the last node has just been handed out, in which case this piece is only the
    // closing bracket. An empty list gives the single piece [].
    handOut();
}

// Gives the text before and after the node list. Joined with the pieces of encodeNodes in between,
// they make the same document as encodeSnapshot.
AroundNodes encodeAroundNodes(const ProfileSnapshot& snapshot) {
    Text before;
    before.text.reserve(usualGroupsLength(snapshot));
    // Not closed on purpose: the brace that ends this object is written by closing, into the other
    // text.
    Members opening(before);
    writeBeforeNodes(opening, snapshot);
    Text after;
    after.text.reserve(usualRestLength(snapshot));
    Members closing(after, Members::Following{});
    writeAfterNodes(closing, snapshot);
    // The checks come after both texts are written, so a date that is not finite is reported ahead
    // of invalid UTF-8.
    before.requireUTF8();
    after.requireUTF8();
    return {std::move(before.text), std::move(after.text)};
}

}  // namespace document

namespace {

// The elements of the root object's "nodes" array, counted on the raw text ahead of the parse
// so that the list is made once at its size: grown by doubling, it holds the old and the new
// list at once at the largest growth, more than the whole profile. Only a hint (what the
// parser reads decides), and never more than a valid text can hold, so a crafted text cannot
// make it reserve beyond what its own nodes would take.
std::size_t listedNodes(std::string_view text) {
    constexpr std::size_t smallestNodeText = 64;  // a node's four texts, its identifier and port
    std::size_t depth = 0;
    std::size_t count = 0;
    std::string_view lastText;  // the last string closed in the root object
    bool nodesKey = false;
    bool inNodes = false;
    for (std::size_t place = 0; place < text.size(); ++place) {
        switch (text[place]) {
            case '"': {
                const std::size_t start = place + 1;
                // Runs to the closing quote, so brackets and colons inside strings don't count. A
                // backslash skips the next character, which keeps an escaped quote from ending the
                // string.
                for (++place; place < text.size() && text[place] != '"'; ++place)
                    if (text[place] == '\\') ++place;
                // The raw text is taken without decoding. A "nodes" key spelled with escapes is
                // not recognised, which costs the hint but doesn't change what is read.
                if (depth == 1) lastText = text.substr(start, place - start);
                break;
            }
            case ':':
                // Decided at the colon, so a string value "nodes" is not taken for the key. Each
                // later colon sets it again.
                nodesKey = depth == 1 && lastText == "nodes";
                break;
            case '[':
            case '{':
                // Tested before depth rises, while the list still counts as a direct member of the
                // root object.
                if (depth == 1 && text[place] == '[' && nodesKey) inNodes = true;
                ++depth;
                if (inNodes && depth == 3 && text[place] == '{') ++count;
                break;
            case ']':
            case '}':
                // The text is not parsed yet and may have too many closing brackets; the test
                // keeps the unsigned depth from wrapping around.
                if (depth > 0) --depth;
                // Back at depth 1 the node list has ended, and the rest of the text need not be
                // scanned.
                if (inNodes && depth == 1) return std::min(count, text.size() / smallestNodeText);
                break;
            default:
                break;
        }
    }
    // Reached if there is no node list or it isn't closed. Nothing is reserved then, and the parse
    // decides what is wrong.
    return 0;
}

}  // namespace

// Scans once for the size of the node list, then parses into the reader's snapshot, and hands it
// out only if no fault was noted.
ProfileSnapshot decodeSnapshot(std::string_view text) {
    SnapshotReader reader(json::ReadOptions{}.maxDepth);
    // Has to come before the parse, as the reader appends the nodes to this same list while the
    // events arrive.
    reader.snapshot().nodes.reserve(listedNodes(text));
    json::saxParse(text, reader);
    // Asked only after the whole text was parsed, which gives faults of the parser precedence over
    // those of the records.
    if (const std::string* fault = reader.recordError()) throw JsonError(*fault);
    // snapshot() returns a reference into the reader, so without the move all lists would be
    // copied. The reader is not used afterwards.
    return std::move(reader.snapshot());
}

}  // namespace clientcore
