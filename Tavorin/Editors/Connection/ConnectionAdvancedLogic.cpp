/*
 * Works out, from a connection draft and the saved nodes, what the advanced settings should offer,
 * without touching any widget. One function gathers the values used by saved nodes at the same
 * endpoint, another turns such a list into sorted choices, and a third decides which rows apply to
 * the draft's protocol, TLS state and transport. The functions keep no state between calls, so the
 * caller can run them again after each change to the draft.
 */
#include "Editors/Connection/ConnectionAdvancedLogic.h"

#include <algorithm>
#include <utility>

#include "Platform/AppMessages.h"
#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::ConnectionAdvancedSettings {

using clientcore::NodeProfile;
using clientcore::ProxyKind;

namespace {

void add(std::vector<std::string>& values, const std::optional<std::string>& value) {
    if (value) values.push_back(*value);
}

}  // namespace

// The endpoint index yields positions into the saved list, so both arguments must describe the
// same nodes in the same order; an index built from another list would pick wrong peers or read
// out of bounds.
PeerValues peerValues(const ConnectionDraft& draft, const std::vector<NodeProfile>& saved,
                      const SavedEndpoints& endpoints) {
    PeerValues values;
    if (draft.kind == ProxyKind::fortinet) {
        std::optional<clientcore::EnterpriseGateway> gateway;
        // The host may be half typed, and parsing reports that by throwing. Such a draft simply
        // has no peers.
        try {
            gateway = clientcore::EnterpriseGateway::parse(draft.host);
        } catch (const clientcore::Error&) {
            return values;
        }
        for (const std::size_t position : endpoints.at(gateway->host(), gateway->port())) {
            const NodeProfile& peer = saved[position];
            // Other kinds of node can share the gateway's address, and a gateway node may lack its
            // enterprise part, so both are checked before the fields are read.
            if (peer.kind != ProxyKind::fortinet || !peer.enterprise) continue;
            add(values.authGroups, peer.enterprise->authGroup);
            add(values.serverPins, peer.enterprise->serverPin);
            add(values.testURLs, peer.enterprise->testURL);
        }
        return values;
    }
    const auto port = wholeNumber(draft.port);
    if (!port) return values;
    // Kind is not compared here: a node of another protocol at the same endpoint still contributes
    // its server name, even when it has no transport.
    for (const std::size_t position : endpoints.normalising(draft.host, *port)) {
        const NodeProfile& peer = saved[position];
        add(values.serverNames, peer.serverName);
        if (!peer.options || !peer.options->transport) continue;
        const auto& transport = *peer.options->transport;
        if (transport.type == "ws") add(values.wsPaths, transport.path);
        // The header is read whatever the transport type, unlike the path and the service name.
        if (transport.headers) {
            const auto host = transport.headers->find("Host");
            if (host != transport.headers->end()) values.wsHosts.push_back(host->second);
        }
        if (transport.type == "grpc") add(values.grpcServiceNames, transport.serviceName);
    }
    return values;
}

// With default \"\", current \"b\" and choices \"a\", \"b\", \"\", \"a\", the result is \"a\",
// \"b\". Values are compared with the default as spelled, before normalisation.
std::vector<std::string> choiceValues(const std::vector<std::string>& choices, const std::string& current,
                                      const std::string& defaultValue) {
    // The current value goes first, so its own spelling stands for its NFC form.
    std::vector<std::pair<std::string, std::string>> keyed;
    if (current != defaultValue) keyed.emplace_back(clientcore::unicode::nfc(current), current);
    for (const std::string& choice : choices) {
        if (choice != defaultValue) keyed.emplace_back(clientcore::unicode::nfc(choice), choice);
    }
    // Stability matters: entries with equal keys keep their insertion order, and the removal below
    // keeps the first of each run, so the current spelling survives.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    std::vector<std::string> values;
    values.reserve(keyed.size());
    for (auto& [key, value] : keyed) values.push_back(std::move(value));
    return values;
}

std::vector<Entry> alpnEntries(const std::string& current) {
    std::vector<Entry> entries{{localized("默认"), ""},
                               {"HTTP/2", "h2"},
                               {"HTTP/1.1", "http/1.1"},
                               {"HTTP/2 + HTTP/1.1", "h2,http/1.1"}};
    const bool listed =
        std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.value == current; });
    // A current value of \"h2\" adds nothing, while \"h3\" gets a fifth entry, so the picker can
    // still show what the draft holds.
    if (!listed) entries.push_back({localized("保留：") + current, current});
    return entries;
}

bool showsManualPinCheck(const ConnectionDraft& draft, const std::optional<std::string>& trustedPin) {
    return !draft.serverPin.empty() && (!trustedPin || *trustedPin != draft.serverPin);
}

Rows rowsFor(const ConnectionDraft& draft) {
    Rows rows;
    if (draft.kind == ProxyKind::fortinet) {
        rows.gateway = true;
        return rows;
    }
    const bool vless = draft.kind == ProxyKind::vless;
    const bool vmess = draft.kind == ProxyKind::vmess;
    // The remaining kinds get no rows at all, which the view takes as a sign to stop early.
    if (!vless && !vmess && draft.kind != ProxyKind::trojan) return rows;
    const bool tls = draft.tls();
    const std::string transport = draft.transport();
    rows.tlsToggle = vless || vmess;
    rows.serverName = tls;
    rows.alpn = tls;
    rows.transport = true;
    rows.wsPath = transport == "ws";
    rows.wsHost = transport == "ws";
    rows.grpcServiceName = transport == "grpc";
    rows.vmess = vmess;
    // Flow needs all three conditions, so turning TLS off or leaving TCP hides the row.
    rows.flow = vless && tls && transport == "tcp";
    rows.packetEncoding = vless || vmess;
    return rows;
}

}  // namespace tavorin::ConnectionAdvancedSettings
