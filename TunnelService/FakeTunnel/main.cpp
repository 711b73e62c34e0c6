// fake-tunnel: stands in for tavorin-tunnel in tests. It speaks the tunnel process contract
// (Wire/TunnelProcess.h) and does what the test scripts in "fake-tunnel.json" inside the
// shared directory (fd 4); without a script it connects at once and answers nothing.
//
// Script keys, all optional:
//   "startSteps": [{"afterMS": n, "status": 2..5}]   after the start (default: connected)
//   "failStart": text        send a disconnectError with this detail and exit 1 at once
//   "crashAfterMS": n        abort() n ms after the start
//   "ignoreStop": true       ignore "stop" (the service must signal it)
//   "replies": {"<message>": {"payload": text | "noData": true | "never": true, "afterMS": n}}
//   "stats": TunnelStatsReport JSON answering "stats-v1": totals grow by 1000 bytes per
//            request from 0 at every start; the "proxy" group's selection follows
//            "select-outbound-v1" (answered "true" for one of its members, else "false")
//   "enterpriseStatuses": [EnterpriseStatus JSON]   one per "enterprise-status-v1", the
//            last repeating; each "enterprise-auth-v1" moves to the next
//   "enterpriseAuthReplies": [text]   the replies to "enterprise-auth-v1", the last repeating
// Control messages: "fake:recorded" answers {"start": <start payload>, "messages": [base64]}
// (every message before it, byte for byte); "fake:option-hashes" answers {name: std::hash of
// the value, as text} for every start option (a start too large for a reply); "fake:status N" reports status
// N; "fake:fail TEXT" fails with that detail; "fake:crash" aborts.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Records/TunnelGroupCommand.h"
#include "Records/TunnelStatsReport.h"
#include "Wire/Frame.h"
#include "Wire/Protocol.h"
#include "Wire/Records.h"
#include "Wire/TunnelProcess.h"
#include "clientcore/support/Base64.h"
#include "clientcore/support/Json.h"

namespace {

namespace json = clientcore::json;
namespace process = tavorin::wire::tunnelprocess;
using Clock = std::chrono::steady_clock;
using tavorin::wire::FrameHeader;

constexpr int channel = process::channelDescriptor;

void writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto result = ::write(channel, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) std::_Exit(3);
        written += static_cast<std::size_t>(result);
    }
}

void sendFrame(std::string_view type, std::uint64_t requestID, std::optional<std::string_view> payload) {
    writeAll(tavorin::wire::encodeFrame({std::string(type), requestID, "", payload.has_value()},
                                        payload.value_or("")));
}

void sendStatus(int status) {
    sendFrame(process::frametypes::status, 0,
              process::encodeStatus(static_cast<tavorin::TunnelStatus>(status)));
}

[[noreturn]] void failWith(const std::string& detail) {
    sendFrame(process::frametypes::disconnectError, 0,
              json::dump(tavorin::wire::wireErrorToJson({"tunnelFailed", detail})));
    std::exit(1);
}

json::Json readScript(int argc, char** argv) {
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) != process::directoryFdArgument) continue;
        const int directory = std::atoi(argv[index + 1]);
        const int fd = ::openat(directory, "fake-tunnel.json", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return json::Json::object();
        std::string text;
        char buffer[4096];
        for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, count);
        ::close(fd);
        return json::parse(text);
    }
    return json::Json::object();
}

struct FakeTunnel {
    json::Json script;
    std::string startPayload;
    std::vector<std::string> messages;
    std::multimap<Clock::time_point, std::function<void()>> timers;
    std::int64_t statsRequests = 0;
    std::size_t enterpriseIndex = 0;
    std::size_t authIndex = 0;
    std::optional<std::string> selected;

    void at(std::int64_t afterMS, std::function<void()> action) {
        timers.emplace(Clock::now() + std::chrono::milliseconds(afterMS), std::move(action));
    }

    void reply(std::uint64_t requestID, std::optional<std::string> payload, std::int64_t afterMS = 0) {
        at(afterMS, [requestID, payload] { sendFrame(process::frametypes::reply, requestID, payload); });
    }

    void started(const std::string& payload) {
        startPayload = payload;
        process::decodeStartRequest(payload);  // a malformed start is a failure of the service
        if (script.contains("failStart")) failWith(script["failStart"].get<std::string>());
        if (script.contains("crashAfterMS"))
            at(script["crashAfterMS"].get<std::int64_t>(), [] { std::abort(); });
        const auto steps = script.value("startSteps", json::Json::array({{{"afterMS", 0}, {"status", 3}}}));
        std::int64_t after = 0;
        for (const auto& step : steps) {
            after += step.value("afterMS", std::int64_t{0});
            const int status = step.at("status").get<int>();
            at(after, [status] { sendStatus(status); });
        }
    }

    std::string statsReply() {
        auto report = tavorin::TunnelStatsReport::fromJson(script.at("stats"));
        report.uplinkTotal = 1000 * statsRequests;
        report.downlinkTotal = 2000 * statsRequests;
        ++statsRequests;
        for (auto& group : report.groups)
            if (group.tag == "proxy" && selected) group.selected = *selected;
        return report.encode();
    }

    std::string selectOutbound(const std::string& datum) {
        const auto command = tavorin::TunnelGroupCommand::decode(datum);
        if (!command || !command->outbound || !script.contains("stats")) return "false";
        const auto report = tavorin::TunnelStatsReport::fromJson(script.at("stats"));
        for (const auto& group : report.groups)
            if (group.tag == "proxy")
                for (const auto& item : group.items)
                    if (item.tag == *command->outbound) {
                        selected = item.tag;
                        return "true";
                    }
        return "false";
    }

    template <typename Pick>
    std::string nextOf(const char* key, std::size_t& index, Pick pick) {
        const auto& list = script.at(key);
        const auto& value = list.at(std::min(index, list.size() - 1));
        return pick(value);
    }

    void message(std::uint64_t requestID, const std::string& datum) {
        if (datum == "fake:recorded") {
            json::Json recorded{{"start", startPayload}, {"messages", json::Json::array()}};
            for (const auto& message : messages)
                recorded["messages"].push_back(clientcore::base64::encode(message));
            return reply(requestID, json::dump(recorded));
        }
        if (datum == "fake:option-hashes") {
            json::Json hashes = json::Json::object();
            for (const auto& [name, value] : process::decodeStartRequest(startPayload).options)
                hashes[name] = std::to_string(std::hash<std::string>{}(value));
            return reply(requestID, json::dump(hashes));
        }
        messages.push_back(datum);
        if (datum.starts_with("fake:status ")) {
            sendStatus(std::atoi(datum.c_str() + 12));
            return reply(requestID, "true");
        }
        if (datum.starts_with("fake:fail ")) failWith(datum.substr(10));
        if (datum == "fake:crash") std::abort();

        if (const auto replies = script.find("replies");
            replies != script.end() && replies->contains(datum)) {
            const auto& scripted = (*replies)[datum];
            if (scripted.value("never", false)) return;
            const auto after = scripted.value("afterMS", std::int64_t{0});
            if (scripted.value("noData", false)) return reply(requestID, std::nullopt, after);
            return reply(requestID, scripted.at("payload").get<std::string>(), after);
        }
        if (datum == "stats-v1" && script.contains("stats")) return reply(requestID, statsReply());
        if (datum.find("select-outbound-v1") != std::string::npos)
            return reply(requestID, selectOutbound(datum));
        if (datum == "enterprise-status-v1" && script.contains("enterpriseStatuses"))
            return reply(requestID, nextOf("enterpriseStatuses", enterpriseIndex,
                                           [](const json::Json& value) { return json::dump(value); }));
        if (datum.find("enterprise-auth-v1") != std::string::npos &&
            script.contains("enterpriseAuthReplies")) {
            auto answer = nextOf("enterpriseAuthReplies", authIndex,
                                 [](const json::Json& value) { return value.get<std::string>(); });
            ++authIndex;
            ++enterpriseIndex;
            return reply(requestID, answer);
        }
        reply(requestID, std::nullopt);
    }

    void runTimersDue() {
        while (!timers.empty() && timers.begin()->first <= Clock::now()) {
            auto action = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            action();
        }
    }

    int pollTimeout() const {
        if (timers.empty()) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, wait.count()));
    }
};

}  // namespace

int main(int argc, char** argv) {
    FakeTunnel tunnel;
    try {
        tunnel.script = readScript(argc, argv);
    } catch (const json::JsonError&) {
        failWith("fake tunnel script unreadable");
    }
    tavorin::wire::FrameDecoder decoder;
    decoder.acceptLargeStart();
    for (;;) {
        tunnel.runTimersDue();
        pollfd waiting{channel, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, tunnel.pollTimeout());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[65536];
        const auto count = ::read(channel, buffer, sizeof buffer);
        if (count <= 0) return 0;  // the service went away: so does the tunnel
        decoder.append(std::string_view(buffer, static_cast<std::size_t>(count)));
        while (auto frame = decoder.next()) {
            const auto& type = frame->header.type;
            if (type == process::frametypes::start) {
                tunnel.started(frame->payload);
            } else if (type == process::frametypes::message) {
                tunnel.message(frame->header.requestID, frame->payload);
            } else if (type == process::frametypes::stop && !tunnel.script.value("ignoreStop", false)) {
                sendStatus(static_cast<int>(tavorin::TunnelStatus::disconnecting));
                return 0;
            }
        }
    }
}
