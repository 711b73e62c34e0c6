/*
 * Keeps the on-demand choices as JSON in the preferences and turns them into the ordered rule
 * list. load() goes through decode() and fromJson(), save() through encode(), and both use the
 * same keys and action texts. Failures stay inside load() and save(): the first falls back to the
 * defaults, the second leaves the stored value alone. Typed names and the names in the rules pass
 * through the same trimming, so both treat blank names alike.
 */
#include "Tunnel/OnDemandSettings.h"

#include <utility>

#include "Platform/AppMessages.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {
namespace {

namespace json = clientcore::json;
using Action = OnDemandSettings::Action;

// Serves both directions, toText() and onDemandActionFromText(). The texts are stored in the
// preferences, so a changed one would no longer match settings saved earlier.
constexpr clientcore::json::EnumTexts<Action, 3> actionTexts{{{
    {Action::connect, "connect"},
    {Action::disconnect, "disconnect"},
    {Action::ignore, "ignore"},
}}};

bool isSpace(char32_t scalar) {
    return clientcore::unicode::isWhiteSpace(scalar) && !clientcore::unicode::isLineBreak(scalar);
}

// Trims spaces, tabs and the other Unicode space characters, but not line breaks.
std::string trimmedSpaces(std::string_view text) {
    // Byte offsets into the text. decodeScalar() moves the offset past each character, so `end`
    // always falls just behind the last character that is not a space. For "  a b " begin is 2 and
    // end is 5, which gives "a b" with its inner space kept.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenContent = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (isSpace(clientcore::unicode::decodeScalar(text, offset))) continue;
        if (!seenContent) begin = start;
        seenContent = true;
        end = offset;
    }
    return seenContent ? std::string(text.substr(begin, end - begin)) : std::string();
}

OnDemandRule rule(Action action, OnDemandRule::InterfaceType interface) {
    OnDemandRule made;
    switch (action) {
        case Action::connect:
            made.action = OnDemandRule::Action::connect;
            break;
        case Action::disconnect:
            made.action = OnDemandRule::Action::disconnect;
            break;
        case Action::ignore:
            made.action = OnDemandRule::Action::ignore;
            break;
    }
    made.interfaceTypeMatch = interface;
    return made;
}

}  // namespace

std::string_view toText(Action action) { return actionTexts.text(action); }

std::optional<Action> onDemandActionFromText(std::string_view text) { return actionTexts.find(text); }

std::string label(Action action) {
    switch (action) {
        case Action::connect:
            // On-demand action for a network type: connect VPN automatically
            return localized("自动连接");
        case Action::disconnect:
            // On-demand action for a network type: disconnect VPN automatically
            return localized("自动断开");
        case Action::ignore:
            break;
    }
    // On-demand action for a network type: leave VPN state unchanged
    return localized("保持不变");
}

OnDemandSettings OnDemandSettings::fromJson(const json::Json& value) {
    const json::ObjectReader reader(value);
    return {
        .enabled = reader.boolean("enabled"),
        .wifi = json::asEnum(reader.required("wifi"), "\"wifi\"", &onDemandActionFromText),
        .cellular = json::asEnum(reader.required("cellular"), "\"cellular\"", &onDemandActionFromText),
        .trustedSSIDs = reader.stringArray("trustedSSIDs"),
    };
}

std::optional<OnDemandSettings> OnDemandSettings::decode(std::string_view stored) {
    return json::decodeDatum<OnDemandSettings>(stored);
}

std::string OnDemandSettings::encode() const {
    json::OrderedJson out = json::OrderedJson::object();
    out["enabled"] = enabled;
    out["wifi"] = toText(wifi);
    out["cellular"] = toText(cellular);
    out["trustedSSIDs"] = trustedSSIDs;
    return json::writeLinkJson(out);
}

OnDemandSettings OnDemandSettings::load(const Preferences& preferences) {
    const std::optional<std::string> stored = preferences.text(preferencekeys::onDemand);
    if (!stored) return {};
    // Unreadable settings count as absent ones: on-demand off, and connect for both network types.
    return decode(*stored).value_or(OnDemandSettings{});
}

void OnDemandSettings::save(Preferences& preferences) const {
    std::string stored;
    try {
        // Encoding comes before the write, so a trusted name that is not UTF-8 cannot leave a
        // half-made value behind.
        stored = encode();
    } catch (const json::JsonError&) {
        return;  // the previous value stays
    }
    preferences.setText(preferencekeys::onDemand, stored);
}

std::vector<std::string> OnDemandSettings::trustedNamesFromLines(std::string_view text) {
    std::vector<std::string> names;
    const auto keep = [&names](std::string_view line) {
        if (std::string kept = trimmedSpaces(line); !kept.empty()) names.push_back(std::move(kept));
    };
    std::size_t lineStart = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (!clientcore::unicode::isLineBreak(clientcore::unicode::decodeScalar(text, offset))) continue;
        // The piece ends before the break and the next begins after it. "Home\n\n Office " gives
        // "Home", an empty piece that is dropped, and "Office".
        keep(text.substr(lineStart, start - lineStart));
        lineStart = offset;
    }
    // The last line has no break behind it. For an empty text this piece is empty too, and no name
    // results.
    keep(text.substr(lineStart));
    return names;
}

std::vector<OnDemandRule> OnDemandSettings::rules() const {
    std::vector<OnDemandRule> list;
    std::vector<std::string> trusted;
    // trustedSSIDs may hold names that never went through trustedNamesFromLines(), so they are
    // trimmed again. A list of nothing but blanks adds no rule.
    for (const std::string& name : trustedSSIDs)
        if (std::string kept = trimmedSpaces(name); !kept.empty()) trusted.push_back(std::move(kept));
    if (!trusted.empty()) {
        // This rule has to stand before the general Wi-Fi rule: the first match wins, and behind
        // it the trusted names would never be reached.
        OnDemandRule disconnect = rule(Action::disconnect, OnDemandRule::InterfaceType::wifi);
        disconnect.ssidMatch = std::move(trusted);
        list.push_back(std::move(disconnect));
    }
    list.push_back(rule(wifi, OnDemandRule::InterfaceType::wifi));
    list.push_back(rule(cellular, OnDemandRule::InterfaceType::ethernet));
    // With "Home" trusted, wifi on connect and cellular on ignore, the list reads: disconnect on
    // Wi-Fi "Home", connect on Wi-Fi, ignore on Ethernet, ignore on the rest. `enabled` plays no
    // part here, so the caller has to look at it.
    list.push_back(rule(Action::ignore, OnDemandRule::InterfaceType::any));
    return list;
}

}  // namespace tavorin
