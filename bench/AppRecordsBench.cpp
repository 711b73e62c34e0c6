// The records tab under a 300-record report each second with a third of the records changed:
// the request list as it updates (changed rows only) against the same list fed by a full
// model reset, in one run; per report the main thread's processor time and the window pixels repainted,
// counted as the window benchmark counts them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <filesystem>
#include <memory>

#include "OffscreenApp.h"
#include "PaintProbe.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Screens/Records/ActivityView.h"
#include "Screens/Records/RequestDelegate.h"
#include "Screens/Records/RequestListModel.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "Tunnel/VPNController.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/ProfileStore.h"

namespace tavorin {
// Hands the controller a statistics reply as its polling would.
class VPNControllerTestProbe {
   public:
    static void acceptStatsReply(VPNController& controller, const QByteArray& reply) {
        controller.acceptStatsReply(reply);
    }
};
}  // namespace tavorin

namespace {

namespace fs = std::filesystem;
using namespace tavorin;

// The same rows as the request model, put in place by a reset each time: what the list
// would cost without the row-level update.
class ResetRequestModel final : public QAbstractListModel {
   public:
    explicit ResetRequestModel(RequestListModel& source) : source_(source) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return source_.data(source_.index(index.row()), role);
    }
    void refresh() {
        beginResetModel();
        rows_ = source_.rows();
        endResetModel();
    }

   private:
    RequestListModel& source_;
    std::vector<RequestRow> rows_;
};

struct World {
    World() {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-records-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        SharedStorage::directoryOverride = root;
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeProfile(2'000, 3, 3));
        model = std::make_unique<AppModel>(root / "profiles.json");
        activator = std::make_unique<SystemExtensionActivator>([] {
            SystemExtensionActivator::System ready;
            ready.serviceAnswers = []() -> QCoro::Task<bool> { co_return true; };
            ready.isInstalled = [] { return true; };
            return ready;
        }());
        VPNController::Environment environment;
        environment.system = &system;
        environment.clock = &clock;
        environment.activator = activator.get();
        environment.monitorsNetwork = false;
        vpn = std::make_unique<VPNController>(environment);
        const auto& nodes = model->snapshot().nodes;
        for (std::size_t i = 0; i < 300; ++i) {
            TunnelStatsReport::Connection record;
            record.id = "conn-" + std::to_string(i);
            record.host = "host" + std::to_string(i) + ".example.com";
            record.network = i % 5 ? "tcp" : "udp";
            record.outbound = i % 3 == 0   ? "direct"
                              : i % 3 == 1 ? "proxy"
                                           : clientcore::ConfigBuilder::nodeTag(nodes[i].id);
            record.rule = i % 2 ? "DOMAIN-SUFFIX,example.com" : "";
            record.createdAt = clientcore::Timestamp{7.3e8 + static_cast<double>(i)};
            report.connections.push_back(std::move(record));
        }
        report.available = true;
    }
    ~World() {
        vpn.reset();
        model.reset();
        SharedStorage::setKeychain(nullptr);
        Preferences::setStandard(nullptr);
        SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The next second's report: a third of the records grew.
    QByteArray next() {
        ++second;
        for (std::size_t i = static_cast<std::size_t>(second % 3); i < report.connections.size(); i += 3)
            report.connections[i].downlink += 4'096 * second;
        report.downlinkTotal += 1'000'000;
        return QByteArray::fromStdString(report.encode());
    }

    fs::path root;
    FakeClock clock;
    FakeTunnelSystem system{clock};
    std::unique_ptr<SystemExtensionActivator> activator;
    std::unique_ptr<VPNController> vpn;
    std::unique_ptr<AppModel> model;
    TunnelStatsReport report;
    std::int64_t second = 0;
};

struct Figures {
    double milliseconds = 0;
    double pixels = 0;
};

// Delivers `reports` reports to the tab and lets `view` repaint after each, with `afterReport`
// run between the report and the repaint.
template <typename AfterReport>
Figures feed(World& world, QListView& view, int reports, AfterReport afterReport) {
    benchprobe::PaintCounter counter;
    QApplication::instance()->installEventFilter(&counter);
    Figures figures;
    for (int i = 0; i < reports; ++i) {
        const QByteArray reply = world.next();
        counter.clear();
        const benchprobe::Stall stall = benchprobe::timed([&] {
            VPNControllerTestProbe::acceptStatsReply(*world.vpn, reply);
            afterReport();
            QApplication::processEvents();
        });
        figures.milliseconds += stall.processor;
        figures.pixels +=
            static_cast<double>(benchprobe::pixels(counter.area & QRegion(view.window()->rect())));
    }
    QApplication::instance()->removeEventFilter(&counter);
    figures.milliseconds /= reports;
    figures.pixels /= reports;
    return figures;
}

void BM_recordsReport(benchmark::State& state) {
    World world;
    ActivityView tab(*world.model, *world.vpn, world.vpn->ledger());
    tab.resize(640, 720);
    tab.show();
    QApplication::processEvents();
    VPNControllerTestProbe::acceptStatsReply(*world.vpn, world.next());  // after appearing: now in view
    benchprobe::longestStallWhileRunning(std::chrono::milliseconds(200), {});

    // The same list in the same window, switched between the two models.
    QListView& list = tab.requestList();
    ResetRequestModel reset(tab.requests());
    constexpr int reports = 20;
    Figures diff, full;
    for (auto _ : state) {
        list.setModel(&tab.requests());
        benchprobe::longestStallWhileRunning(std::chrono::milliseconds(50), {});
        diff = feed(world, list, reports, [] {});
        list.setModel(&reset);
        reset.refresh();
        benchprobe::longestStallWhileRunning(std::chrono::milliseconds(50), {});
        full = feed(world, list, reports, [&] { reset.refresh(); });
    }
    // The row diff exists to cost less on screen than the reset.
    if (!(diff.pixels < full.pixels)) state.SkipWithError("the row diff repaints no less than a reset");
    state.counters["diff_ms_per_report"] = diff.milliseconds;
    state.counters["reset_ms_per_report"] = full.milliseconds;
    state.counters["diff_pixels_per_report"] = diff.pixels;
    state.counters["reset_pixels_per_report"] = full.pixels;
}
BENCHMARK(BM_recordsReport)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
