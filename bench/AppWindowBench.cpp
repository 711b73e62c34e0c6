// The main window on a subscribed profile of 10,000, 20,000 and 100,000 nodes. Leaving the sign-in
// screen with "先使用我自己的节点": the click (the window root, its model reading the profile,
// its controller, the home page), showing it, the first paints and every turn of the event
// loop until the profile is shown and the loop is idle; the longest single turn (wall and
// main-thread CPU) is the stall the user feels. The first iteration is the cold one (first
// fonts, icons, styles). The peak memory of a session at 100,000 nodes that opens the home
// page, the node picker, the editors and the configuration tab. And one statistics report of
// 300 connections a second: the time to take it in, the widgets it repaints and the part of
// the window they cover beyond the figures that changed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Editors/Connection/SavedConnectionPicker.h"
#include "Editors/Group/GroupEditorView.h"
#include "Kit/KitAccessibility.h"
#include "OffscreenApp.h"
#include "PaintProbe.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Screens/Account/AuthView.h"
#include "Shell/Home/ConnectionSectionView.h"
#include "Shell/Home/HomePage.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/SkipSignIn.h"
#include "Shell/Window/WindowRoot.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNStatusPresentation.h"
#include "clientcore/ProfileStore.h"
#include "screenshots/PresentedConnection.h"
#include "tests/support/OfflineWindowServices.h"

namespace {

namespace fs = std::filesystem;
using namespace tavorin;
using namespace benchprobe;

// A subscription download that ends only when it is cancelled.
QCoro::Task<QByteArray> downloadUnderWay(std::string, CancellationToken token) {
    QTimer cancelled;
    cancelled.setSingleShot(true);
    const auto observation = token.onCancel([&cancelled] { cancelled.start(0); });
    co_await qCoro(&cancelled, &QTimer::timeout);
    throw CancellationError();
}

// A shared directory holding the subscribed profile, in-memory keychain and preferences, and
// an in-process tunnel system.
struct Setting {
    explicit Setting(std::size_t nodes) : nodeCount(nodes + 1) {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-window-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        SharedStorage::directoryOverride = root;
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        LaunchArguments::setOverride(LaunchArguments({"bench"}));
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        flags.setBoolean(preferencekeys::subscriptions, true);
        {
            const auto profile = benchfixture::makeSubscribedProfile(nodes);
            clientcore::ProfileStore(root / "profiles.json").save(profile);
            const auto credentials = Credentials::openShared();
            for (const auto& subscription : profile.subscriptions)
                credentials->saveSecret("https://provider.example.com/" + subscription.id.text(),
                                        subscription.id, SharedStorage::SecretKind::secret);
        }
        // What building the profile left in the heap is not the window's.
        malloc_trim(0);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"bench"}));
        account = std::make_unique<AccountStore>(AppAccountAPI(), flags,
                                                 LaunchArguments({"bench", "--ui-testing"}));
    }
    ~Setting() {
        account.reset();
        features.reset();
        SharedStorage::setKeychain(nullptr);
        Preferences::setStandard(nullptr);
        LaunchArguments::setOverride(std::nullopt);
        SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The window's model over the profile, read as the window reads it. Its subscriptions are
    // due, so the window starts their automatic update, whose downloads are still under way at
    // the end.
    std::unique_ptr<AppModel> model() const {
        return std::make_unique<AppModel>(root / "profiles.json", downloadUnderWay,
                                          AppModel::Loading::background);
    }

    // The window's root over a model made by model(), as the window makes it.
    std::unique_ptr<WindowRoot> windowRoot(std::unique_ptr<AppModel> model) {
        WindowRoot::Services services = test::offlineWindowServices(clock, system);
        return std::make_unique<WindowRoot>(*account, *features, LaunchArguments({"bench"}), std::move(model),
                                            std::move(services));
    }

    fs::path root;
    std::size_t nodeCount;  // the fixture's nodes and its SSL-VPN node
    FakeClock clock;
    FakeTunnelSystem system{clock};
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<AccountStore> account;
};

// The main window's content: the sign-in screen until "先使用我自己的节点" is clicked, then,
// as the main window does it inside that click, the window root in its place.
class SignInWindow {
   public:
    explicit SignInWindow(Setting& setting) : setting_(setting), layout_(new QVBoxLayout(&window_)) {
        setting_.account->setSkipped(false);
        layout_->setContentsMargins(0, 0, 0, 0);
        gate_ = new AuthView(*setting_.features, *setting_.account, setting_.clock, [this] { skip(); }, {});
        layout_->addWidget(gate_);
        window_.resize(860, 780);
        window_.show();
    }

    QPushButton& skipButton() const { return *gate_->findChild<QPushButton*>(QStringLiteral("skipAuth")); }
    ContentView* view() const { return view_; }
    // Whether the window root shows the whole profile.
    bool showsProfile() const {
        return view_ && view_->root().model().snapshot().nodes.size() == setting_.nodeCount;
    }

   private:
    void skip() {
        skipSignIn(*setting_.account);
        layout_->removeWidget(gate_);
        delete gate_;
        view_ = new ContentView(setting_.windowRoot(setting_.model()), &window_);
        layout_->addWidget(view_);
    }

    Setting& setting_;
    QWidget window_;
    QVBoxLayout* layout_;
    QPointer<AuthView> gate_;
    QPointer<ContentView> view_;
};

// Runs the event loop, recording each turn, until the window root shows the whole profile.
void runUntilShown(const SignInWindow& window, Stalls& stalls) {
    QElapsedTimer total;
    total.start();
    while (!window.showsProfile() && total.elapsed() < 60'000) {
        const Turn turn;
        QApplication::processEvents(QEventLoop::AllEvents);
        stalls.add(turn);
    }
}

// Clicks "先使用我自己的节点" and runs the event loop until the profile is shown and the loop
// is idle, recording every turn.
void leaveSignIn(SignInWindow& window, Stalls& stalls) {
    {
        const Turn click;
        window.skipButton().click();
        stalls.add(click);
    }
    runUntilShown(window, stalls);
    runUntilIdle(std::chrono::milliseconds(300), stalls);
}

void BM_openWindow(benchmark::State& state) {
    Setting setting(static_cast<std::size_t>(state.range(0)));
    Stalls worst;
    Stalls cold;
    bool first = true;
    bool unpainted = false;
    bool unshown = false;
    for (auto _ : state) {
        state.PauseTiming();
        PaintCounter paints;
        {
            SignInWindow window(setting);
            Stalls settling;
            runUntilIdle(std::chrono::milliseconds(100), settling);
            benchprobe::offscreenApplication().installEventFilter(&paints);
            state.ResumeTiming();
            Stalls stalls;
            leaveSignIn(window, stalls);
            state.PauseTiming();
            unshown = unshown || !window.showsProfile();
            if (ContentView* view = window.view()) {
                view->root().model().cancelSubscriptionUpdate();
                QApplication::processEvents();
                unpainted = unpainted || !paints.painted.contains(&view->home().connection());
            }
            benchprobe::offscreenApplication().removeEventFilter(&paints);
            if (first) cold = stalls;
            first = false;
            worst.wall = std::max(worst.wall, stalls.wall);
            worst.cpu = std::max(worst.cpu, stalls.cpu);
        }
        state.ResumeTiming();
    }
    if (unshown) state.SkipWithError("the window never showed the profile");
    if (unpainted) state.SkipWithError("the home page was never painted");
    state.counters["longest_stall_ms"] = worst.wall;
    state.counters["longest_stall_cpu_ms"] = worst.cpu;
    state.counters["cold_stall_ms"] = cold.wall;
    state.counters["cold_stall_cpu_ms"] = cold.cpu;
}
BENCHMARK(BM_openWindow)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The process's peak resident size, in MiB, since the last reset.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Starts the peak over from the present resident size.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Opens the sheet a call of `open` asks the window root for, lets it settle and closes it.
template <typename Open>
void visitSheet(ContentView& view, Open open) {
    Stalls ignored;
    open();
    runUntilIdle(std::chrono::milliseconds(100), ignored);
    if (QDialog* sheet = view.sheet()) sheet->reject();
    runUntilIdle(std::chrono::milliseconds(100), ignored);
}

// A session as a user with a large profile has it: leaving sign-in for the home page, the
// node picker, the SSL-VPN node's editor, a new connection's editor with its saved-connection
// picker, the group editor and the configuration tab; the peak resident size over it all.
void BM_peakMemory(benchmark::State& state) {
    Setting setting(static_cast<std::size_t>(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        Stalls ignored;
        SignInWindow window(setting);
        runUntilIdle(std::chrono::milliseconds(100), ignored);
        // The peak starts from what the process holds, not from heap an earlier benchmark
        // freed and the allocator kept.
        malloc_trim(0);
        resetPeakResident();
        leaveSignIn(window, ignored);
        ContentView* view = window.view();
        if (!view || !window.showsProfile()) {
            state.SkipWithError("the window never showed the profile");
            break;
        }
        WindowRoot& root = view->root();
        visitSheet(*view, [&] { root.setShowingNodes(true); });
        visitSheet(*view, [&] { root.setEditingNode(root.model().snapshot().nodes.back()); });
        visitSheet(*view, [&] {
            root.setShowingConnectionEditor(true);
            if (QDialog* editor = view->sheet())
                if (auto* copy = editor->findChild<QPushButton*>(QStringLiteral("connectionCopy")))
                    copy->click();
            runUntilIdle(std::chrono::milliseconds(100), ignored);
            for (auto* picker : view->findChildren<SavedConnectionPicker*>()) picker->reject();
        });
        {
            GroupEditorView editor(root.model(), root.features(), std::nullopt);
            editor.show();
            runUntilIdle(std::chrono::milliseconds(100), ignored);
        }
        view->tabs().setCurrentIndex(1);
        runUntilIdle(std::chrono::milliseconds(100), ignored);
        peak = std::max(peak, peakResidentMiB());
        root.model().cancelSubscriptionUpdate();
        QApplication::processEvents();
    }
    state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(BM_peakMemory)->Arg(20'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The home page's row of traffic figures and their arrows: all that a report changes.
QRegion trafficRow(const ContentView& view) {
    auto* row = view.findChild<QWidget*>(QStringLiteral("trafficSummary"));
    if (!row || !row->isVisible()) return {};
    return QRect(row->mapTo(row->window(), QPoint()), row->size());
}

void BM_statisticsReport(benchmark::State& state) {
    // Still backdrop and orb: what repaints then is what the reports change.
    const bool motion = !KitAccessibility::reduceMotion();
    KitAccessibility::setReduceMotion(true);
    Setting setting(20'000);
    auto owned = setting.windowRoot(setting.model());
    while (owned->model().snapshot().nodes.size() != setting.nodeCount) QApplication::processEvents();
    WindowRoot& root = *owned;
    ContentView view(std::move(owned));
    view.resize(860, 780);
    view.show();
    VPNStatusInputs inputs;
    inputs.active = true;
    inputs.status = TunnelStatus::connected;
    inputs.phase = clientcore::ConnectionVerification::Verified{48};
    ConnectionState connected = screenshots::presentedConnection(inputs);
    TunnelStatsReport report;
    report.available = true;
    for (int index = 0; index < 300; ++index) {
        TunnelStatsReport::Connection connection;
        connection.id = std::to_string(index);
        connection.host = "host-" + std::to_string(index) + ".example.com";
        connection.network = "tcp";
        connection.outbound = "proxy";
        connection.rule = "final";
        report.connections.push_back(connection);
    }
    connected.stats = report;
    root.setConnectionForPicture(connected);
    Stalls settling;
    runUntilIdle(std::chrono::milliseconds(300), settling);
    if (trafficRow(view).isEmpty()) state.SkipWithError("the traffic figures are not shown");

    PaintCounter counter;
    benchprobe::offscreenApplication().installEventFilter(&counter);
    std::int64_t second = 0;
    double widgets = 0;
    double repainted = 0;
    double outside = 0;
    std::int64_t reports = 0;
    for (auto _ : state) {
        ++second;
        connected.stats->uplinkRate = 1'000 + second;
        connected.stats->downlinkRate = 50'000 + second * 7;
        connected.stats->uplinkTotal += connected.stats->uplinkRate;
        connected.stats->downlinkTotal += connected.stats->downlinkRate;
        for (auto& connection : connected.stats->connections) connection.downlink += second;
        counter.clear();
        root.setConnectionForPicture(connected);
        QApplication::processEvents();
        QApplication::processEvents();
        widgets += counter.painted.size();
        repainted += static_cast<double>(pixels(counter.area));
        outside += static_cast<double>(pixels(counter.area - trafficRow(view)));
        ++reports;
    }
    benchprobe::offscreenApplication().removeEventFilter(&counter);
    KitAccessibility::setReduceMotion(!motion);
    state.counters["widgets_repainted"] = widgets / static_cast<double>(reports);
    state.counters["pixels_repainted"] = repainted / static_cast<double>(reports);
    state.counters["pixels_repainted_outside_traffic_row"] = outside / static_cast<double>(reports);
}
BENCHMARK(BM_statisticsReport)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
