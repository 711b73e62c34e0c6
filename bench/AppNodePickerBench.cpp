// The node picker on a 20,000-node profile: opening the sheet (the longest time the event
// loop is held up while it opens and lays out its list), one search keystroke (re-filter,
// row updates and the repaint they cause), and latency results arriving one at a time,
// gathered per 50 ms window, against the cost of one repaint of the visible rows.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "../Tavorin/tests/FakePickerLatency.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Shell/Kit/KitLook.h"
#include "Shell/NodePickerListModel.h"
#include "Shell/NodePickerLogic.h"
#include "Shell/NodePickerView.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using tavorin::AppModel;
using tavorin::NodeLatencyResult;
using tavorin::testing::FakePickerLatency;

QApplication& application() {
    static int argc = 1;
    static char name[] = "AppNodePickerBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        tavorin::KitLook::apply(*made);
        return made;
    }();
    return *app;
}

// A model on a temporary directory holding the 20,000-node profile (three subscriptions, two
// groups), and the flags the picker reads.
struct Profile {
    explicit Profile(std::size_t nodes) {
        application();
        root = fs::temp_directory_path() / ("pellux-picker-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"bench"}));
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeProfile(nodes, 3, 2));
        model = std::make_unique<AppModel>(root / "profiles.json");
        features = std::make_unique<tavorin::ClientFeatures>(flags, tavorin::LaunchArguments({"bench"}));
    }
    ~Profile() {
        model.reset();
        tavorin::SharedStorage::setKeychain(nullptr);
        tavorin::Preferences::setStandard(nullptr);
        tavorin::LaunchArguments::setOverride(std::nullopt);
        tavorin::SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    tavorin::InMemoryPreferences flags;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<tavorin::ClientFeatures> features;
};

double milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Processor time of this thread: the work itself, without the time a loaded machine leaves
// the thread waiting.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Stall {
    double wall = 0;
    double processor = 0;
};

// Runs the event loop for `span` and gives the longest turn of it, in wall and thread time.
Stall longestStallWhileRunning(std::chrono::milliseconds span, Stall already) {
    Stall longest = already;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < span.count()) {
        QElapsedTimer turn;
        turn.start();
        const double processor = threadMilliseconds();
        QApplication::processEvents(QEventLoop::AllEvents);
        longest.wall = std::max(longest.wall, milliseconds(turn));
        longest.processor = std::max(longest.processor, threadMilliseconds() - processor);
    }
    return longest;
}

void BM_openPicker(benchmark::State& state) {
    Profile profile(static_cast<std::size_t>(state.range(0)));
    Stall worst;
    for (auto _ : state) {
        QElapsedTimer opening;
        opening.start();
        const double processor = threadMilliseconds();
        tavorin::NodePickerView sheet(*profile.model, *profile.features,
                                      std::make_unique<FakePickerLatency>(), false);
        sheet.show();
        const Stall open{milliseconds(opening), threadMilliseconds() - processor};
        // The list lays itself out in batches on later turns of the loop.
        const Stall stall = longestStallWhileRunning(std::chrono::milliseconds(400), open);
        worst.wall = std::max(worst.wall, stall.wall);
        worst.processor = std::max(worst.processor, stall.processor);
        benchmark::DoNotOptimize(sheet.listModel().rowCount());
    }
    state.counters["longest_stall_ms"] = worst.wall;
    state.counters["longest_stall_cpu_ms"] = worst.processor;
}
BENCHMARK(BM_openPicker)->Arg(20'000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_searchKeystroke(benchmark::State& state) {
    Profile profile(20'000);
    tavorin::NodePickerView sheet(*profile.model, *profile.features, std::make_unique<FakePickerLatency>(),
                                  false);
    sheet.show();
    longestStallWhileRunning(std::chrono::milliseconds(400), {});
    // Typing "HK 1234" and deleting it again: each step narrows or widens the list.
    const std::vector<std::string> steps{"H",      "HK",    "HK ",  "HK 1", "HK 12", "HK 123", "HK 1234",
                                         "HK 123", "HK 12", "HK 1", "HK ",  "HK",    "H",      ""};
    std::size_t step = 0;
    double worstMainThread = 0;
    double worstProcessor = 0;
    double worstUntilShown = 0;
    for (auto _ : state) {
        const std::string& text = steps[step++ % steps.size()];
        QElapsedTimer keystroke;
        keystroke.start();
        const double processor = threadMilliseconds();
        sheet.logic().setSearch(text);
        QApplication::processEvents();
        worstMainThread = std::max(worstMainThread, milliseconds(keystroke));
        // Until the filtered rows are in the list and painted.
        while (sheet.listModel().filtering()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        sheet.list().viewport()->repaint();
        worstUntilShown = std::max(worstUntilShown, milliseconds(keystroke));
        worstProcessor = std::max(worstProcessor, threadMilliseconds() - processor);
    }
    state.counters["keystroke_main_thread_ms"] = worstMainThread;
    state.counters["until_shown_ms"] = worstUntilShown;
    state.counters["main_thread_cpu_ms"] = worstProcessor;
}
BENCHMARK(BM_searchKeystroke)->Iterations(140)->Unit(benchmark::kMillisecond);

// One 50 ms window of a test: `range(0)` results arrive one at a time, then the gathered
// rows repaint. Reported next to one repaint of the visible rows measured in the same run.
void BM_latencyWindow(benchmark::State& state) {
    Profile profile(20'000);
    auto owned = std::make_unique<FakePickerLatency>();
    FakePickerLatency& latency = *owned;
    tavorin::NodePickerView sheet(*profile.model, *profile.features, std::move(owned), false);
    sheet.resize(540, 640);
    sheet.show();
    longestStallWhileRunning(std::chrono::milliseconds(400), {});
    auto& list = sheet.listModel();
    const auto& nodes = profile.model->snapshot().nodes;

    QElapsedTimer repaint;
    repaint.start();
    constexpr int repaints = 50;
    for (int i = 0; i < repaints; ++i) sheet.list().viewport()->repaint();
    const double oneRepaint = milliseconds(repaint) / repaints;

    const std::size_t perWindow = static_cast<std::size_t>(state.range(0));
    std::size_t next = 0;
    std::int64_t measured = 1;
    double total = 0;
    int windows = 0;
    for (auto _ : state) {
        QElapsedTimer window;
        window.start();
        for (std::size_t i = 0; i < perWindow; ++i) {
            // The visible rows first, as the prober's list order reaches them.
            latency.set(nodes[next++ % 2'000].id, NodeLatencyResult::ms(measured++ % 700 + 1));
        }
        list.flushLatency();
        sheet.list().viewport()->repaint();
        total += milliseconds(window);
        ++windows;
    }
    state.counters["repaint_ms"] = oneRepaint;
    state.counters["window_ms"] = total / windows;
    state.counters["window_per_repaint"] = total / windows / oneRepaint;
}
BENCHMARK(BM_latencyWindow)->Arg(8)->Arg(100)->Arg(2'000)->Unit(benchmark::kMillisecond);

}  // namespace
