// Importing mixed share links, VLESS and VMess trial builds included: 100 and 1,000 links,
// so the per-link cost can be seen to stay flat. items_per_second is links per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "clientcore/NodeImporter.h"
#include "clientcore/support/Base64.h"

namespace {

using namespace clientcore;

std::vector<std::string> makeLinks(std::size_t count) {
    std::vector<std::string> links;
    links.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string port = std::to_string(10000 + i % 50000);
        const std::string host = "node" + n + ".example.com";
        switch (i % 6) {
            case 0:
                links.push_back("ss://aes-256-gcm:pass" + n + "@" + host + ":" + port +
                                "/?plugin=obfs-local%3Bobfs%3Dtls%3Bobfs-host%3Dcdn.example.com#SS%20" + n);
                break;
            case 1:
                links.push_back("ss://" + base64::encode("chacha20-ietf-poly1305:pw" + n) + "@" + host + ":" + port +
                                "/?plugin=v2ray-plugin%3Bmode%3Dwebsocket%3Btls%3Bhost%3Dcdn.example.com#SS%20" + n);
                break;
            case 2: links.push_back("trojan://pass" + n + "@" + host + ":" + port + "?sni=sni.example.com#T" + n); break;
            case 3: links.push_back("socks5://user" + n + ":pw@" + host + ":" + port + "#S" + n); break;
            case 4:
                links.push_back("vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host + ":" + port +
                                "?security=tls&sni=sni.example.com&type=ws&path=%2Fws&host=cdn.example.com"
                                "&alpn=h2,http/1.1#V" + n);
                break;
            default:
                links.push_back("vmess://" + base64::encode(R"({"v":"2","ps":"M)" + n + R"(","add":")" + host +
                                                            R"(","port":")" + port +
                                                            R"(","id":"b831381d-6324-4d53-ad4f-8cda48b30811",)"
                                                            R"("aid":"0","net":"grpc","path":"svc","tls":"tls"})"));
        }
    }
    return links;
}

void BM_ImportMixedLinks(benchmark::State& state) {
    const std::vector<std::string> links = makeLinks(static_cast<std::size_t>(state.range(0)));
    // Every link must import: a refusal would make the figure meaningless.
    for (const std::string& link : links) NodeImporter::parse(link);
    for (auto _ : state)
        for (const std::string& link : links) benchmark::DoNotOptimize(NodeImporter::parse(link));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportMixedLinks)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
