#pragma once
// The home page's connection section: the empty hero or the power button with the status
// line, the detail line, the first-import button and, while connected, the network, latency
// and uptime chips, the traffic figures, the re-check button and the paused notice.
#include <cstdint>
#include <optional>
#include <string>

#include "Shell/Home/ConnectionState.h"
#include "State/AppModel.h"

namespace tavorin {

struct ConnectionSection {
    enum class StatusColor { ink, success, warning };
    struct FirstImport {
        std::string title;
        std::string symbol;
        bool opensSubscription = false;  // else the node import sheet
        bool enabled = true;
        friend bool operator==(const FirstImport&, const FirstImport&) = default;
    };
    struct Facts {
        std::string networkSymbol;
        std::string networkLabel;
        std::string networkAccessibleName;
        std::optional<std::int64_t> latencyMS;  // the chip shows "<n> ms"
        std::optional<clientcore::Timestamp> connectedSince;
        friend bool operator==(const Facts&, const Facts&) = default;
    };
    struct Traffic {
        std::int64_t uplinkRate = 0;
        std::int64_t downlinkRate = 0;
        std::int64_t total = 0;  // both directions, saturating
        friend bool operator==(const Traffic&, const Traffic&) = default;
    };

    bool showsEmptyHero = false;
    PowerOrbMode orbMode = PowerOrbMode::off;
    double orbOpacity = 1.0;
    bool orbEnabled = false;
    std::string orbAccessibleName;
    std::string statusText;
    StatusColor statusColor = StatusColor::ink;
    std::string detailText;
    std::optional<FirstImport> firstImport;
    std::optional<Facts> facts;
    std::optional<Traffic> traffic;
    std::optional<bool> recheckBusy;  // present while the re-check button shows
    bool showsPaused = false;

    static ConnectionSection make(const AppModel& model, const ConnectionState& vpn,
                                  bool subscriptionsFeature, bool locked);
    friend bool operator==(const ConnectionSection&, const ConnectionSection&) = default;
};

// What the power button does when pressed.
enum class PowerAction { disconnect, showPrivacyNotice, connect };
PowerAction powerAction(bool vpnActive, std::optional<std::int64_t> privacyVersion);

// The network chip's symbol by the kind of link.
std::string networkSymbol(NetworkLink::Kind kind);

}  // namespace tavorin
