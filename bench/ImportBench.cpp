// Importing mixed share links, VLESS and VMess trial builds included: 100 and 1,000 links,
// so the per-link cost can be seen to stay flat, and 1,000 links of each kind alone, so a
// slow kind shows. items_per_second is links per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "clientcore/NodeImporter.h"
#include "clientcore/support/Base64.h"

namespace {

using namespace clientcore;

// The kinds of the mix, in its order.
enum LinkKind : int { shadowsocksObfs, shadowsocksV2ray, trojan, socks5, vless, vmess, kindCount };

std::string makeLink(std::size_t i, int kind) {
    const std::string n = std::to_string(i);
    const std::string port = std::to_string(10000 + i % 50000);
    const std::string host = "node" + n + ".example.com";
    switch (kind) {
        case shadowsocksObfs:
            return "ss://aes-256-gcm:pass" + n + "@" + host + ":" + port +
                   "/?plugin=obfs-local%3Bobfs%3Dtls%3Bobfs-host%3Dcdn.example.com#SS%20" + n;
        case shadowsocksV2ray:
            return "ss://" + base64::encode("chacha20-ietf-poly1305:pw" + n) + "@" + host + ":" + port +
                   "/?plugin=v2ray-plugin%3Bmode%3Dwebsocket%3Btls%3Bhost%3Dcdn.example.com#SS%20" + n;
        case trojan:
            return "trojan://pass" + n + "@" + host + ":" + port + "?sni=sni.example.com#T" + n;
        case socks5:
            return "socks5://user" + n + ":pw@" + host + ":" + port + "#S" + n;
        case vless:
            return "vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host + ":" + port +
                   "?security=tls&sni=sni.example.com&type=ws&path=%2Fws&host=cdn.example.com&alpn=h2,http/"
                   "1.1#V" +
                   n;
        default:
            return "vmess://" +
                   base64::encode(R"({"v":"2","ps":"M)" + n + R"(","add":")" + host + R"(","port":")" + port +
                                  R"(","id":"b831381d-6324-4d53-ad4f-8cda48b30811",)"
                                  R"("aid":"0","net":"grpc","path":"svc","tls":"tls"})");
    }
}

std::vector<std::string> makeLinks(std::size_t count, int onlyKind) {
    std::vector<std::string> links;
    links.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        links.push_back(makeLink(i, onlyKind < 0 ? static_cast<int>(i % kindCount) : onlyKind));
    return links;
}

void importAll(benchmark::State& state, const std::vector<std::string>& links) {
    // Every link must import: a refusal would make the figure meaningless.
    for (const std::string& link : links) NodeImporter::parse(link);
    for (auto _ : state)
        for (const std::string& link : links) benchmark::DoNotOptimize(NodeImporter::parse(link));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(links.size()));
}

void BM_ImportMixedLinks(benchmark::State& state) {
    importAll(state, makeLinks(static_cast<std::size_t>(state.range(0)), -1));
}
BENCHMARK(BM_ImportMixedLinks)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The argument is the kind: 0 ss+obfs, 1 ss+v2ray-plugin, 2 trojan, 3 socks5, 4 vless, 5 vmess.
void BM_ImportLinksOfOneKind(benchmark::State& state) {
    importAll(state, makeLinks(1000, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ImportLinksOfOneKind)->DenseRange(0, kindCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
