/*
 * Checks how on-demand settings become an ordered list of rules and how they are kept as one JSON
 * text under a single preference key. The cases fill in settings and compare rules(), or what
 * load() gives after save(), with a whole expected value, so order and stray fields count. Loading
 * is all or nothing: a stored text that does not fit gives the defaults, not a partly filled
 * value. A value that cannot be encoded leaves the stored text alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Preferences.h"
#include "Tunnel/OnDemandSettings.h"

namespace tavorin {
namespace {

using Action = OnDemandSettings::Action;
using Rule = OnDemandRule;
using Interface = OnDemandRule::InterfaceType;

// Leaving out the names gives an empty ssidMatch, which is how the general rules are expected to
// look.
Rule rule(Rule::Action action, Interface interface, std::vector<std::string> ssids = {}) {
    Rule made;
    made.action = action;
    made.interfaceTypeMatch = interface;
    made.ssidMatch = std::move(ssids);
    return made;
}

// The closing ignore rule for any interface is expected whatever the other settings say.
TEST(OnDemandSettings, DefaultsGiveThreeRulesAndOnDemandOff) {
    const OnDemandSettings defaults;
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.rules(), (std::vector<Rule>{rule(Rule::Action::connect, Interface::wifi),
                                                   rule(Rule::Action::connect, Interface::ethernet),
                                                   rule(Rule::Action::ignore, Interface::any)}));
}

TEST(OnDemandSettings, TrustedNamesAreTrimmedOfSpacesAndDisconnectFirst) {
    OnDemandSettings settings;
    settings.wifi = Action::ignore;
    // The cellular choice comes out as the ethernet rule below, while the wifi choice keeps its
    // own interface.
    settings.cellular = Action::disconnect;
    settings.trustedSSIDs = {"  Home\t", "",     " \u3000\u00a0", "office",
                             "Home",     "HOME", "\nLab\n",       "Caf\u00e9 \u2003"};
    // The rule bound to names must stand ahead of the general wifi rule; the vectors are compared
    // in order, so a swap fails.
    EXPECT_EQ(settings.rules(),
              (std::vector<Rule>{rule(Rule::Action::disconnect, Interface::wifi,
                                      {"Home", "office", "Home", "HOME", "\nLab\n", "Caf\u00e9"}),
                                 rule(Rule::Action::ignore, Interface::wifi),
                                 rule(Rule::Action::disconnect, Interface::ethernet),
                                 rule(Rule::Action::ignore, Interface::any)}))
        << "case, order and duplicates stay; line breaks are not trimmed";

    // With an empty ssidMatch the disconnect rule would look like a general one for wifi, so it
    // has to be left out.
    settings.trustedSSIDs = {" ", ""};
    EXPECT_EQ(settings.rules().size(), 3u) << "no name left: no disconnect rule";
}

TEST(OnDemandSettings, StoresUnderItsKeyAndReadsBackStrictly) {
    InMemoryPreferences preferences;
    EXPECT_EQ(OnDemandSettings::load(preferences), OnDemandSettings{});

    OnDemandSettings settings;
    settings.enabled = true;
    settings.wifi = Action::disconnect;
    settings.cellular = Action::ignore;
    settings.trustedSSIDs = {"a/b", "家"};
    settings.save(preferences);
    // Pins the exact text: the order of the fields, the slash written as \/ and 家 kept as plain
    // UTF-8.
    EXPECT_EQ(preferences.text("pelluxOnDemand"),
              R"({"enabled":true,"wifi":"disconnect","cellular":"ignore","trustedSSIDs":["a\/b","家"]})");
    EXPECT_EQ(OnDemandSettings::load(preferences), settings);

    // One departure from the format per text. Most have enabled set to true, so a load that kept
    // the good fields would differ from the defaults.
    for (const std::string_view stored : {
             R"({"enabled":true,"wifi":"bogus","cellular":"ignore","trustedSSIDs":[]})",
             R"({"enabled":true,"wifi":"connect","cellular":"ignore"})",
             R"({"enabled":true,"wifi":"connect","cellular":null,"trustedSSIDs":[]})",
             R"({"enabled":"yes","wifi":"connect","cellular":"ignore","trustedSSIDs":[]})",
             R"({"enabled":true,"wifi":"connect","cellular":"ignore","trustedSSIDs":[1]})",
             R"({"enabled":true,"wifi":"Connect","cellular":"ignore","trustedSSIDs":[]})",
             R"(not json)",
         }) {
        preferences.setText("pelluxOnDemand", stored);
        EXPECT_EQ(OnDemandSettings::load(preferences), OnDemandSettings{}) << stored;
    }
    preferences.setText("pelluxOnDemand", R"( {"trustedSSIDs":["x"],"cellular":"disconnect","wifi":"ignore",)"
                                          R"("enabled":false,"later":1} )");
    OnDemandSettings read;
    read.wifi = Action::ignore;
    read.cellular = Action::disconnect;
    read.trustedSSIDs = {"x"};
    EXPECT_EQ(OnDemandSettings::load(preferences), read) << "any order and white space; unknown keys ignored";
    preferences.setBoolean("pelluxOnDemand", true);
    EXPECT_EQ(OnDemandSettings::load(preferences), OnDemandSettings{}) << "a value of another type";
}

TEST(OnDemandSettings, AnUnencodableValueStoresNothing) {
    InMemoryPreferences preferences;
    preferences.setText("pelluxOnDemand", "previous");
    OnDemandSettings settings;
    // A lone first byte of a two-byte UTF-8 sequence, which no JSON text can hold.
    settings.trustedSSIDs = {"\xC3"};
    settings.save(preferences);
    EXPECT_EQ(preferences.text("pelluxOnDemand"), "previous");
}

TEST(OnDemandSettings, ActionTextsAndLabels) {
    EXPECT_EQ(toText(Action::connect), "connect");
    EXPECT_EQ(toText(Action::disconnect), "disconnect");
    EXPECT_EQ(toText(Action::ignore), "ignore");
    EXPECT_EQ(onDemandActionFromText("ignore"), Action::ignore);
    EXPECT_EQ(onDemandActionFromText("bogus"), std::nullopt);
    EXPECT_EQ(label(Action::connect), "自动连接");
    EXPECT_EQ(label(Action::disconnect), "自动断开");
    EXPECT_EQ(label(Action::ignore), "保持不变");
}

}  // namespace
}  // namespace tavorin
