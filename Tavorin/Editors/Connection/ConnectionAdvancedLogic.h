#pragma once
// What the group "高级设置" shows for a draft, without its widgets: which rows are visible,
// the values that saved nodes of the same gateway or server use (the peers), and the entries
// of each choice row. Recomputed at each redraw from the draft and the saved nodes.
#include <string>
#include <string_view>
#include <vector>

#include "Editors/Connection/ConnectionDraft.h"
#include "Editors/Connection/SavedEndpoints.h"
#include "clientcore/Models.h"

namespace tavorin::ConnectionAdvancedSettings {

// The peers' values, each in peer order, repeats kept.
struct PeerValues {
    std::vector<std::string> authGroups;
    std::vector<std::string> serverPins;
    std::vector<std::string> testURLs;
    std::vector<std::string> serverNames;
    std::vector<std::string> wsPaths;
    std::vector<std::string> wsHosts;
    std::vector<std::string> grpcServiceNames;
};

// Gateway peers for an SSL-VPN draft (its host parsed as a gateway address), server peers
// otherwise (host as typed, the port text read as a whole number).
PeerValues peerValues(const ConnectionDraft& draft, const std::vector<clientcore::NodeProfile>& saved,
                      const SavedEndpoints& endpoints);

// A choice row's entries between the default and "自定义": the peers' values and the current
// one, without the default, de-duplicated and sorted by their NFC forms.
std::vector<std::string> choiceValues(const std::vector<std::string>& choices, const std::string& current,
                                      const std::string& defaultValue);

struct Entry {
    std::string label;  // shown as is: already localized, or a value
    std::string value;
    friend bool operator==(const Entry&, const Entry&) = default;
};
// The ALPN picker: the four fixed entries and, for any other current value, "保留：<value>".
std::vector<Entry> alpnEntries(const std::string& current);

// The manual pin check: a pin that is not exactly the trusted one.
bool showsManualPinCheck(const ConnectionDraft& draft, const std::optional<std::string>& trustedPin);

struct Rows {
    bool gateway = false;  // auth group, pin policy, test address, note
    bool tlsToggle = false;
    bool serverName = false;
    bool alpn = false;
    bool transport = false;
    bool wsPath = false;
    bool wsHost = false;
    bool grpcServiceName = false;
    bool vmess = false;  // cipher and alter ID
    bool flow = false;
    bool packetEncoding = false;
    friend bool operator==(const Rows&, const Rows&) = default;
};
Rows rowsFor(const ConnectionDraft& draft);

}  // namespace tavorin::ConnectionAdvancedSettings
