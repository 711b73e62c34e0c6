// Building the engine configuration for a large profile against serialising the resulting
// document alone: the build (validation included) should cost at most three times the writer.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <utility>

#include "ProfileFixture.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/support/Json.h"

namespace {

using namespace clientcore;

// Times three operations on one shared 10,000-node profile: the full engine configuration build,
// writing out the finished document, and collecting the required node IDs. The profile and its
// secrets are prepared on first use, outside the timed loops. The writer benchmark parses the
// build's own output, so both figures concern the same document.
constexpr std::size_t nodeCount = 10'000;

struct Fixture {
    ProfileSnapshot snapshot;
    std::unordered_map<Uuid, std::string> secrets;

    // Needs at least one group, since front() on an empty list is undefined; the third argument
    // asks for eight.
    Fixture() : snapshot(benchfixture::makeProfile(nodeCount, 20, 8)) {
        // The first group becomes an automatic group over every node, and the selection.
        ProxyGroup& group = snapshot.groups.front();
        group.kind = GroupKind::urltest;
        group.allNodes = true;
        snapshot.selectedID = group.id;
        for (const NodeProfile& node : std::as_const(snapshot.nodes)) {
            std::string secret = "pass-" + node.id.lowerText();
            // VLESS and VMess authenticate with a UUID, so the node's own ID replaces the password
            // text.
            if (node.kind == ProxyKind::vless || node.kind == ProxyKind::vmess) secret = node.id.text();
            // A SOCKS node without a user name gets an empty secret: node 5 has user5 and keeps
            // its password, node 16 has none.
            if (node.kind == ProxyKind::socks && !node.username) secret.clear();
            // Even empty secrets are stored, because build() looks them up with at(), which throws
            // for a missing ID.
            secrets.emplace(node.id, std::move(secret));
        }
    }

    std::string build() const {
        return ConfigBuilder::build(
            snapshot, [this](const Uuid& id) { return secrets.at(id); },
            [](const Uuid&) { return std::optional<std::string>(); }, ConfigBuilder::Inbound::tun, 2080,
            std::filesystem::path("/run/user/1000/RuleSets"));
    }
};

const Fixture& fixture() {
    static const Fixture instance;
    return instance;
}

void BM_BuildUrltestAllNodes(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.build());
    // This extra build and parse come after the loop, so counting the outbounds adds nothing to
    // the measured time.
    state.counters["outbounds"] = static_cast<double>(json::parse(f.build()).at("outbounds").size());
}
BENCHMARK(BM_BuildUrltestAllNodes)->Unit(benchmark::kMillisecond);

void BM_SerialiseDocumentOnly(benchmark::State& state) {
    const json::Json document = json::parse(fixture().build());
    for (auto _ : state) benchmark::DoNotOptimize(json::dump(document));
}
BENCHMARK(BM_SerialiseDocumentOnly)->Unit(benchmark::kMillisecond);

void BM_RequiredNodeIDs(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(ConfigBuilder::requiredNodeIDs(f.snapshot));
}
BENCHMARK(BM_RequiredNodeIDs)->Unit(benchmark::kMillisecond);

}  // namespace
