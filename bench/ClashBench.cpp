// Clash YAML import (pre-scan, tree, entry checks, a trial build per entry) at 100 and 1,000
// entries, the pre-scan alone, and a subscription of mixed share links, plain and in Base64.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "clientcore/ClashImporter.h"
#include "clientcore/ExtendedNodeImporter.h"
#include "clientcore/Subscriptions.h"
#include "clientcore/support/Base64.h"
#include "import/YamlDocument.h"

namespace {

using namespace clientcore;

// Makes subscription texts in memory and times how fast the importers read them. Each benchmark
// prepares its input from its argument before the timed loop, so generating text never counts
// towards the figure. The Clash benchmarks cover nested stages: the pre-scan, the pre-scan with
// the tree, and the whole import, with the trial builds timed apart on nodes already parsed. At an
// argument of 1,000 all four start from the same document, so their times can be compared
// directly. The two link benchmarks likewise share one list.
constexpr const char* userID = "b831381d-6324-4d53-ad4f-8cda48b30811";

// The entry shapes real subscriptions carry, in block style as providers write them.
std::string clashDocument(int entries) {
    std::string text = "mixed-port: 7890\nallow-lan: false\nproxies:\n";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        // The shapes take turns by index, so 100 entries hold 20 of each and 1,000 hold 200. A
        // count that is not a multiple of five gives the earlier shapes one entry more.
        switch (i % 5) {
            case 0:
                text += "  - name: \"香港 " + n + "\"\n    type: ss\n    server: 203.0.113." +
                        std::to_string(i % 250) +
                        "\n    port: 8388\n    cipher: aes-256-gcm\n    password: \"pw" + n +
                        "\"\n    udp: true\n    plugin: obfs\n    plugin-opts:\n      mode: http\n"
                        "      host: cdn.example.com\n";
                break;
            case 1:
                text += "  - {name: trojan-" + n + ", type: trojan, server: t" + n +
                        ".example.com, port: 443, password: pw, sni: example.com, alpn: [h2, http/1.1]}\n";
                break;
            case 2:
                text += "  - name: vless-" + n + "\n    type: vless\n    server: v" + n +
                        ".example.com\n    port: 443\n    uuid: " + userID +
                        "\n    tls: true\n    servername: example.com\n    network: ws\n    ws-opts:\n"
                        "      path: /ray\n      headers:\n        Host: cdn.example.com\n";
                break;
            case 3:
                text += "  - {name: vmess-" + n + ", type: vmess, server: m" + n +
                        ".example.com, port: 443, uuid: " + userID +
                        ", alterId: 0, cipher: auto, tls: true, network: grpc, grpc-opts: "
                        "{grpc-service-name: svc}}\n";
                break;
            default:
                // Entries of this shape differ in name alone; server, port and credentials repeat.
                text += "  - {name: socks-" + n +
                        ", type: socks5, server: 198.51.100.7, port: 1080, username: u, "
                        "password: p}\n";
                break;
        }
    }
    // These closing sections have a fixed size, so the document grows with the entries alone.
    text += "proxy-groups:\n  - {name: auto, type: url-test, proxies: [a, b]}\nrules:\n  - MATCH,auto\n";
    return text;
}

std::string linkList(int count) {
    std::string text = "# generated\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0:
                // The plugin value has separators of its own and is therefore percent-encoded: %3B
                // is a semicolon and %3D an equals sign, which decodes to obfs-local;obfs=http.
                text +=
                    "ss://aes-256-gcm:pw" + n + "@203.0.113.7:8388/?plugin=obfs-local%3Bobfs%3Dhttp#ss-" + n;
                break;
            case 1:
                text += "trojan://pw" + n + "@t" + n + ".example.com:443?sni=example.com#trojan-" + n;
                break;
            case 2:
                text += "socks5://u:p@198.51.100.7:1080#socks-" + n;
                break;
            case 3:
                // The explicit std::string is needed because the literal and userID are both plain
                // character pointers, which C++ cannot add.
                text += std::string("vless://") + userID + "@v" + n +
                        ".example.com:443?security=tls&sni=example.com&type=ws&path=%2Fray#vless-" + n;
                break;
            default:
                text += std::string("vless://") + userID + "@g" + n +
                        ".example.com:443?security=tls&sni=example.com&type=grpc&serviceName=svc#grpc-" + n;
                break;
        }
        // Links end in CR LF while the heading line ends in LF alone, so the parser meets both
        // endings in one text.
        text += "\r\n";
    }
    return text;
}

void BM_ClashImport(benchmark::State& state) {
    const std::string text = clashDocument(static_cast<int>(state.range(0)));
    // The result is a temporary, so destroying it falls inside the timed iteration as well.
    for (auto _ : state) benchmark::DoNotOptimize(ClashImporter::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ClashImport)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ClashPreScan(benchmark::State& state) {
    const std::string text = clashDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(yaml::preflight(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClashPreScan)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ClashScanAndTree(benchmark::State& state) {
    const std::string text = clashDocument(static_cast<int>(state.range(0)));
    // The scan runs again in each iteration because its result feeds the load; subtract
    // BM_ClashPreScan to see the tree's share.
    for (auto _ : state) benchmark::DoNotOptimize(yaml::load(yaml::preflight(text)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClashScanAndTree)->Arg(1000)->Unit(benchmark::kMillisecond);

// The share of the import that is the engine's trial build, on the same nodes.
void BM_ClashTrialBuilds(benchmark::State& state) {
    // Parsing is setup here, and the same nodes are then validated again in every iteration.
    const std::vector<ImportedNode> nodes =
        ClashImporter::parse(clashDocument(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        for (const ImportedNode& node : nodes) {
            benchmark::DoNotOptimize(ExtendedNodeImporter::validated(node.profile, node.secret));
        }
    }
    // The rate counts requested entries, so it is a rate per node only while every generated entry
    // imports.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClashTrialBuilds)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SubscriptionLinks(benchmark::State& state) {
    const std::string text = linkList(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SubscriptionParser::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SubscriptionLinks)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same links as one Base64 text, as most providers serve them.
void BM_SubscriptionBase64(benchmark::State& state) {
    // Encoding happens once, ahead of the loop. Base64 writes four characters for three bytes, so
    // the parser receives about a third more text than in BM_SubscriptionLinks for the same links.
    const std::string text = base64::encode(linkList(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(SubscriptionParser::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SubscriptionBase64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
