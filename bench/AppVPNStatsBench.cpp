// One statistics reply of 300 connections, as the window's controller handles it once a second:
// strict decoding, publishing as `stats` (with a view listening) and booking into the ledger,
// next to the bare JSON parse of the same bytes. The handling should stay within 3x of the parse
// and a small share of a 16 ms frame.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Preferences.h"
#include "Records/TunnelStatsReport.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

// The controller's reply handling, reached as the polling loop reaches it.
class VPNControllerTestProbe {
   public:
    static void acceptStatsReply(VPNController& controller, const QByteArray& reply) {
        controller.acceptStatsReply(reply);
    }
};

}  // namespace tavorin

namespace {

using tavorin::TunnelStatsReport;

QByteArray reportBytes(int connections, std::int64_t uplinkTotal = 98'765'432) {
    TunnelStatsReport report;
    report.available = true;
    report.uplinkRate = 123'456;
    report.downlinkRate = 7'654'321;
    report.uplinkTotal = uplinkTotal;
    report.downlinkTotal = 1'234'567'890;
    for (int i = 0; i < connections; ++i) {
        TunnelStatsReport::Connection connection;
        connection.id = "conn-" + std::to_string(i);
        connection.host = "host" + std::to_string(i) + ".example.com:443";
        connection.network = i % 3 ? "tcp" : "udp";
        connection.outbound = i % 2 ? "proxy" : "direct";
        connection.rule = "rule_set=geosite-cn => direct";
        connection.uplink = 1000 + i;
        connection.downlink = 100'000 + 7 * i;
        connection.createdAt = clientcore::Timestamp{787'000'000.25 + i};
        if (i % 5 == 0) connection.closedAt = clientcore::Timestamp{787'000'100.5 + i};
        report.connections.push_back(std::move(connection));
    }
    TunnelStatsReport::Group group{"proxy", "selector", "node-a", {}};
    for (int i = 0; i < 20; ++i)
        group.items.push_back({"node-" + std::to_string(i), 80 + i, clientcore::Timestamp{787'000'000.0}});
    report.groups = {group};
    const std::string text = report.encode();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void BM_bareJsonParse(benchmark::State& state) {
    const QByteArray bytes = reportBytes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        nlohmann::json parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

void BM_decodeAndPublish(benchmark::State& state) {
    // The ledger's network watch delivers through the event loop of the application.
    static int argc = 1;
    static char name[] = "AppVPNStatsBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Consecutive replies differ in their totals, as they do while traffic flows.
    const QByteArray replies[2] = {reportBytes(static_cast<int>(state.range(0)), 1'000),
                                   reportBytes(static_cast<int>(state.range(0)), 2'000)};
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("pellux-stats-bench-" + clientcore::Uuid::random().text());
    std::filesystem::create_directories(root);
    tavorin::SharedStorage::directoryOverride = root;
    tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
    {
        tavorin::FakeClock clock;
        tavorin::FakeTunnelSystem system(clock);
        tavorin::VPNController::Environment environment;
        environment.system = &system;
        environment.clock = &clock;
        environment.monitorsNetwork = false;
        tavorin::VPNController controller(environment);
        std::int64_t published = 0;
        QObject::connect(&controller, &tavorin::VPNController::statsChanged, [&] {
            published += static_cast<std::int64_t>(controller.stats()->connections.size());
        });
        std::size_t next = 0;
        for (auto _ : state) {
            tavorin::VPNControllerTestProbe::acceptStatsReply(controller, replies[next]);
            next ^= 1;
        }
        benchmark::DoNotOptimize(published);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * replies[0].size());
        clock.advance(std::chrono::seconds(60));
    }
    tavorin::Preferences::setStandard(nullptr);
    tavorin::SharedStorage::directoryOverride.reset();
    std::filesystem::remove_all(root);
}

BENCHMARK(BM_bareJsonParse)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decodeAndPublish)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
