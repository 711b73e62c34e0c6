/*
 * Turns a node's stored plugin options, which are all text, into the typed JSON the kcptun client
 * reads, adding the two endpoints.
 */
#include "KcptunClientConfig.h"

#include <charconv>

#include "clientcore/support/Json.h"

namespace tavorin::tunnel {

namespace json = clientcore::json;

namespace {

// A colon marks an IPv6 literal, whose brackets keep the port apart: "::1" and 443 give
// "[::1]:443".
std::string hostAndPort(const std::string& address, std::uint16_t port) {
    const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    return host + ":" + std::to_string(port);
}

// The whole text must be a decimal number: "12x" and an empty value both throw. The error names
// the option, not its value.
std::int64_t number(const std::string& name, const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw json::JsonError("not a number: " + name);
    return value;
}

bool isNumberOption(const std::string& name) {
    for (const clientcore::PluginCodec::KcptunNumber& known : clientcore::PluginCodec::kcptunNumbers()) {
        if (known.name == name) return true;
    }
    return false;
}

}  // namespace

std::string kcptunClientConfig(const clientcore::PluginCodec::Arguments& options, std::uint16_t localPort,
                               const std::string& remoteAddress, std::uint16_t remotePort) {
    json::Json config = {{"localaddr", hostAndPort("127.0.0.1", localPort)},
                         {"remoteaddr", hostAndPort(remoteAddress, remotePort)},
                         {"quiet", true}};
    for (const auto& [name, value] : options) {
        // Text options pass unchanged. The two flags count by presence, so their value is ignored;
        // a name that fits no branch is left out.
        if (name == "key" || name == "crypt" || name == "mode") {
            config[name] = value;
        } else if (name == "nocomp" || name == "acknodelay") {
            config[name] = true;
        } else if (isNumberOption(name)) {
            config[name] = number(name, value);
        }
    }
    return json::dump(config);
}

}  // namespace tavorin::tunnel
