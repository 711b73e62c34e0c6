#pragma once
// The user's choices for on-demand connection ("自动连接"), stored under "pelluxOnDemand", and
// the ordered rule list the tunnel service applies from them (first match wins).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Preferences.h"
#include "Records/OnDemandRule.h"
#include "clientcore/TunnelJson.h"

namespace tavorin {

struct OnDemandSettings {
    // In the order of the choices.
    enum class Action { connect, disconnect, ignore };

    bool enabled = false;
    Action wifi = Action::connect;  // on a Wi-Fi network that is not trusted
    // Keeps its name (and its JSON key) although it governs wired Ethernet here.
    Action cellular = Action::connect;
    // Wi-Fi names on which the tunnel is disconnected: case-sensitive, in the order entered.
    std::vector<std::string> trustedSSIDs;

    // The stored settings, or the defaults when nothing readable is stored.
    static OnDemandSettings load(const Preferences& preferences);
    // Stores the settings; when they cannot be encoded nothing is stored.
    void save(Preferences& preferences) const;

    // Three or four rules: trusted names disconnect, then Wi-Fi, then wired Ethernet, then
    // every other network is left alone.
    std::vector<OnDemandRule> rules() const;
    // The trusted names as typed, one per line: split at every line break, each line trimmed
    // as the rule list trims it, empty lines dropped, in order.
    static std::vector<std::string> trustedNamesFromLines(std::string_view text);

    // The stored JSON; every key is required, so a value missing one is unreadable.
    static std::optional<OnDemandSettings> decode(std::string_view stored);
    static OnDemandSettings fromJson(const clientcore::json::Json& value);  // throws JsonError
    std::string encode() const;  // throws JsonError for a text that is not UTF-8

    friend bool operator==(const OnDemandSettings&, const OnDemandSettings&) = default;
};

std::string_view toText(OnDemandSettings::Action action);
std::optional<OnDemandSettings::Action> onDemandActionFromText(std::string_view text);
// The choice's text in the pickers.
std::string label(OnDemandSettings::Action action);

}  // namespace tavorin
