// The node picker's filter over 20,000 nodes with a query that matches few of them, next to
// a plain byte-substring scan of the same names and hosts; and the picker's index of the
// nodes' texts: its build and the same search over it. The filter must stay within one frame
// (16 ms) and within 10x of the plain scan.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Shell/Picker/NodeListFilter.h"
#include "Shell/Picker/NodeSearchIndex.h"

namespace {

using clientcore::NodeProfile;
using clientcore::ProxyKind;

// Names as subscriptions write them: Chinese place names, English ones, flags and numbers.
std::vector<NodeProfile> profile(int count) {
    const char* const places[] = {"香港", "Tokyo",     "新加坡",  "Los Angeles",
                                  "台北", "Frankfurt", "🇯🇵 大阪", "Seoul"};
    const ProxyKind kinds[] = {ProxyKind::shadowsocks, ProxyKind::trojan, ProxyKind::vmess, ProxyKind::vless};
    std::vector<NodeProfile> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        NodeProfile node;
        node.id = clientcore::Uuid::random();
        node.name = std::string(places[i % 8]) + " IPLC " + std::to_string(i);
        node.kind = kinds[i % 4];
        node.host = "edge-" + std::to_string(i) + ".provider.example.net";
        node.port = 10000 + i % 5000;
        if (i % 16 == 0) {
            clientcore::ProtocolOptions options;
            options.plugin = clientcore::ShadowsocksPlugin("obfs-local", {{"obfs", "tls"}});
            node.options = options;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

const std::vector<NodeProfile>& nodes() {
    static const std::vector<NodeProfile> made = profile(20000);
    return made;
}

// "ipLC 1999" matches the names of nodes 1999 and 19990-19999 only.
constexpr const char* query = "ipLC 1999";

void BM_nodeListFilter(benchmark::State& state) {
    const tavorin::NodeLatencyResults latency;
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto result =
            tavorin::NodeListFilter::apply(nodes(), query, tavorin::NodeListFilter::Order::added, latency);
        kept = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_nodeListFilter)->Unit(benchmark::kMillisecond);

void BM_nodeListFilterLatencyOrder(benchmark::State& state) {
    tavorin::NodeLatencyResults latency;
    for (std::size_t i = 0; i < nodes().size(); i += 2)
        latency[nodes()[i].id] = tavorin::NodeLatencyResult::ms(static_cast<std::int64_t>(i % 900 + 1));
    for (auto _ : state) {
        const auto result =
            tavorin::NodeListFilter::apply(nodes(), "", tavorin::NodeListFilter::Order::latency, latency);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_nodeListFilterLatencyOrder)->Unit(benchmark::kMillisecond);

// What a list view asks for: the positions, without copying 20,000 nodes.
void BM_nodeListPositionsLatencyOrder(benchmark::State& state) {
    tavorin::NodeLatencyResults latency;
    for (std::size_t i = 0; i < nodes().size(); i += 2)
        latency[nodes()[i].id] = tavorin::NodeLatencyResult::ms(static_cast<std::int64_t>(i % 900 + 1));
    for (auto _ : state) {
        const auto result =
            tavorin::NodeListFilter::positions(nodes(), "", tavorin::NodeListFilter::Order::latency, latency);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_nodeListPositionsLatencyOrder)->Unit(benchmark::kMillisecond);

// What the picker builds once per profile, off the main thread.
void BM_nodeSearchIndexBuild(benchmark::State& state) {
    for (auto _ : state) {
        const tavorin::NodeSearchIndex index(nodes());
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_nodeSearchIndexBuild)->Unit(benchmark::kMillisecond);

// The same search as BM_nodeListFilter over the index, as the picker's worker runs it.
void BM_nodeSearchIndexFilter(benchmark::State& state) {
    const tavorin::NodeSearchIndex index(nodes());
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto result = tavorin::NodeListFilter::positions(index, query);
        kept = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_nodeSearchIndexFilter)->Unit(benchmark::kMillisecond);

// The floor: exact bytes, no case folding, no summary line, nothing copied.
void BM_plainSubstringScan(benchmark::State& state) {
    const std::string_view needle = "IPLC 1999";
    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<const NodeProfile*> result;
        for (const auto& node : nodes())
            if (node.name.find(needle) != std::string::npos || node.host.find(needle) != std::string::npos)
                result.push_back(&node);
        kept = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_plainSubstringScan)->Unit(benchmark::kMillisecond);

}  // namespace
