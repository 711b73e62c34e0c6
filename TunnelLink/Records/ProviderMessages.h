#pragma once
// The provider messages between the application and the tunnel process: each request's exact
// bytes, how long the application waits for its reply, and which reply counts as an answer.
// The application, the tunnel service, the tunnel process and the fake tunnel all follow this
// one table; no other provider message exists.
//
// A request is one datum and gets at most one reply datum. For every message, a reply of
// another form, a reply without data, or no reply within the wait counts as no answer.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tavorin {

enum class ProviderMessage { stats, connectivity, enterpriseStatus, urlTest, selectOutbound, enterpriseAuth };

// How the request datum is made.
enum class ProviderRequestForm {
    raw,          // exactly the ASCII bytes of the name, with no terminator
    jsonCommand,  // one JSON object whose "command" is the name (TunnelGroupCommand,
                  // EnterpriseAuthSubmission)
};

// What the reply datum must be.
enum class ProviderReplyForm {
    statsReport,         // TunnelStatsReport JSON
    connectivityReport,  // ConnectivityReport JSON
    enterpriseStatus,    // EnterpriseStatus JSON
    exactTrue,           // accepted only when the reply is exactly the 4 bytes "true"
};

struct ProviderMessageContract {
    ProviderMessage message;
    std::string_view name;
    ProviderRequestForm request;
    ProviderReplyForm reply;
    // How long the application waits; absent: until the tunnel answers or the channel closes.
    std::optional<std::chrono::milliseconds> wait;
    // The largest request datum the application sends; absent: no bound of its own.
    std::optional<std::size_t> maxRequestBytes;
};

// The names, which are also the raw request bytes or the "command" values.
namespace TunnelMessages {
inline constexpr std::string_view stats = "stats-v1";
inline constexpr std::string_view connectivity = "connectivity-v1";
inline constexpr std::string_view enterpriseStatus = "enterprise-status-v1";
inline constexpr std::string_view urlTest = "url-test-v1";
inline constexpr std::string_view selectOutbound = "select-outbound-v1";
inline constexpr std::string_view enterpriseAuth = "enterprise-auth-v1";

// The one accepted reply to a command: t, r, u, e and nothing before or after.
inline constexpr std::string_view accepted = "true";
}  // namespace TunnelMessages

inline constexpr std::array<ProviderMessageContract, 6> providerMessages{{
    {ProviderMessage::stats, TunnelMessages::stats, ProviderRequestForm::raw, ProviderReplyForm::statsReport,
     std::chrono::seconds(3), std::nullopt},
    {ProviderMessage::connectivity, TunnelMessages::connectivity, ProviderRequestForm::raw,
     ProviderReplyForm::connectivityReport, std::chrono::seconds(15), std::nullopt},
    {ProviderMessage::enterpriseStatus, TunnelMessages::enterpriseStatus, ProviderRequestForm::raw,
     ProviderReplyForm::enterpriseStatus, std::chrono::seconds(3), std::nullopt},
    {ProviderMessage::urlTest, TunnelMessages::urlTest, ProviderRequestForm::jsonCommand,
     ProviderReplyForm::exactTrue, std::chrono::seconds(10), std::nullopt},
    {ProviderMessage::selectOutbound, TunnelMessages::selectOutbound, ProviderRequestForm::jsonCommand,
     ProviderReplyForm::exactTrue, std::chrono::seconds(3), std::nullopt},
    // The user may take as long as needed to answer the gateway's question.
    {ProviderMessage::enterpriseAuth, TunnelMessages::enterpriseAuth, ProviderRequestForm::jsonCommand,
     ProviderReplyForm::exactTrue, std::nullopt, std::size_t{16384}},
}};

constexpr const ProviderMessageContract& contractOf(ProviderMessage message) {
    for (const ProviderMessageContract& contract : providerMessages)
        if (contract.message == message) return contract;
    return providerMessages.front();  // unreachable: every message has its row
}

// Whether a command's reply means success.
constexpr bool isAcceptedReply(std::string_view reply) { return reply == TunnelMessages::accepted; }

// The tunnel's side: which message a request datum is, if any. Raw requests match their bytes
// exactly; a JSON object is told apart by its "command" text. It says only which message the
// datum claims to be: the record's own decoder then reads the rest.
std::optional<ProviderMessage> identifyProviderRequest(std::string_view datum);

}  // namespace tavorin
