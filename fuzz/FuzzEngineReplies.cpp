// The tunnel's readers of what the engine sends: control API answers, the version line, and
// its output as forwarded to the log. The first byte picks the reader; the readers either
// return a value or throw JsonError, and checked invariants hold for what they return.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "ConnectionRecords.h"
#include "ControlApiReplies.h"
#include "EngineVersion.h"
#include "SecretRedaction.h"
#include "clientcore/support/Json.h"

namespace {

using namespace tavorin::tunnel;

void check(bool condition) {
    if (!condition) std::abort();
}

void readers(std::uint8_t choice, std::string_view text) {
    switch (choice % 8) {
        case 0: {
            const ConnectionsReply reply = readConnections(text);
            ConnectionRecords records;
            records.update(reply.connections, 1.0);
            records.update({}, 2.0);
            check(records.records().size() <= ConnectionRecords::capacity);
            std::set<std::string> identifiers;
            for (const ConnectionRecord& record : records.records()) {
                check(record.closedAt.has_value());
                check(identifiers.insert(record.connection.id).second);
            }
            break;
        }
        case 1:
            for (const auto& [tag, proxy] : readProxies(text)) check(proxy.isGroup() == !proxy.all.empty());
            break;
        case 2:
            readGroupDelay(text);
            break;
        case 3:
            readProxyDelay(text);
            break;
        case 4:
            readTraffic(text);
            break;
        case 5:
            if (const auto version = parseEngineVersion(text))
                check(version->major >= 0 && version->minor >= 0);
            break;
        case 6:
            secondsSinceReferenceDate(text);
            break;
        default: {
            // The output is cut anywhere; no line forwarded may hold the secret.
            const std::string secret = "s3cr\"t";
            SecretRedaction redaction;
            redaction.add(secret);
            LineSplitter lines;
            const std::size_t cut = text.size() / 2;
            auto forwarded = lines.feed(text.substr(0, cut));
            for (std::string& line : lines.feed(text.substr(cut))) forwarded.push_back(std::move(line));
            forwarded.push_back(lines.rest());
            for (const std::string& line : forwarded) {
                check(line.size() <= LineSplitter::maxLine);
                check(redaction.apply(line).find(secret) == std::string::npos);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        readers(data[0], text);
    } catch (const clientcore::json::JsonError&) {
    }
    return 0;
}
