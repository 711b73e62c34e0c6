// The node picker on the profile of a user with many subscriptions (10,000, 20,000 and
// 100,000 nodes, with region groups whose keyword matches an eighth of them): opening the
// sheet (the longest time the event loop is held up while it opens and lays out its list),
// one search keystroke (re-filter, row updates and the repaint they cause) and the first one,
// typed as soon as the sheet has opened, and the turns after the node list changes under the
// open sheet (a node deleted, a few imported). On a 20,000-node profile of every node kind: latency
// results arriving one at a time, gathered per 50 ms window, against the cost of one repaint
// of the visible rows.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "../Tavorin/tests/FakePickerLatency.h"
#include "OffscreenApp.h"
#include "PaintProbe.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "Shell/Picker/NodePickerView.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using benchprobe::longestStallWhileRunning;
using benchprobe::milliseconds;
using benchprobe::Stall;
using benchprobe::Stalls;
using benchprobe::threadMilliseconds;
using benchprobe::Turn;
using tavorin::AppModel;
using tavorin::NodeLatencyResult;
using tavorin::testing::FakePickerLatency;

// A model on a temporary directory holding `snapshot`, and the flags the picker reads.
struct Profile {
    explicit Profile(const clientcore::ProfileSnapshot& snapshot) {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-picker-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"bench"}));
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(snapshot);
        // Read as the window reads it: on a worker, with what it counts there.
        model = std::make_unique<AppModel>(root / "profiles.json", AppModel::defaultFetch(),
                                           AppModel::Loading::background);
        QEventLoop loading;
        QObject::connect(model.get(), &AppModel::loaded, &loading, &QEventLoop::quit);
        if (model->loading()) loading.exec();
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

// The first sheet of a process also loads fonts, styles and text data once: one is opened on
// a small profile before any is timed.
void warmUpOnce() {
    static bool warm = false;
    if (std::exchange(warm, true)) return;
    Profile small(benchfixture::makeSubscribedProfile(100));
    tavorin::NodePickerView sheet(*small.model, *small.features, std::make_unique<FakePickerLatency>(),
                                  false);
    sheet.show();
    longestStallWhileRunning(std::chrono::milliseconds(400), {});
}

void BM_openPicker(benchmark::State& state) {
    warmUpOnce();
    Profile profile(benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0))));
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
BENCHMARK(BM_openPicker)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_searchKeystroke(benchmark::State& state) {
    Profile profile(benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0))));
    tavorin::NodePickerView sheet(*profile.model, *profile.features, std::make_unique<FakePickerLatency>(),
                                  false);
    sheet.resize(540, 640);
    sheet.show();
    longestStallWhileRunning(std::chrono::milliseconds(400), {});
    // Typing "香港 123" and deleting it again: each step narrows or widens the list.
    const std::vector<std::string> steps{"香",      "香港",   "香港 ", "香港 1", "香港 12", "香港 123",
                                         "香港 12", "香港 1", "香港 ", "香港",   "香",      ""};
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
BENCHMARK(BM_searchKeystroke)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

// Runs the event loop, recording each turn, until `done` holds (at most 5 s). Between turns
// the main thread sleeps a little, as the application's waits for events, leaving its core
// to the workers.
template <typename Done>
void runUntil(Done done, Stalls& turns) {
    QElapsedTimer total;
    total.start();
    while (!done() && total.elapsed() < 5'000) {
        const Turn turn;
        QApplication::processEvents(QEventLoop::AllEvents);
        turns.add(turn);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The first character typed into the empty search as soon as the sheet has opened, that is
// once its list has been painted: the time from the key until the list is painted with the
// rows found, and the longest turn of the main thread from the key until the loop is idle.
void BM_firstSearchAfterOpen(benchmark::State& state) {
    warmUpOnce();
    Profile profile(benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0))));
    benchprobe::PaintCounter paints;
    QApplication::instance()->installEventFilter(&paints);
    double worstUntilPainted = 0;
    Stalls worstTurn;
    bool unpainted = false;
    for (auto _ : state) {
        tavorin::NodePickerView sheet(*profile.model, *profile.features,
                                      std::make_unique<FakePickerLatency>(), false);
        sheet.resize(540, 640);
        sheet.show();
        QWidget* rows = sheet.list().viewport();
        auto* search = sheet.findChild<QLineEdit*>(QStringLiteral("nodeSearch"));
        paints.clear();
        Stalls opening;
        runUntil([&] { return paints.painted.contains(rows); }, opening);
        bool updated = false;
        // Only a paint after the rows took the answer shows it.
        const QMetaObject::Connection took =
            QObject::connect(&sheet.listModel(), &tavorin::NodePickerListModel::rowsUpdated, [&] {
                updated = true;
                paints.clear();
            });
        Stalls turns;
        QElapsedTimer keystroke;
        keystroke.start();
        {
            const Turn typing;
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("香"));
            QApplication::sendEvent(search, &key);
            turns.add(typing);
        }
        runUntil([&] { return updated && paints.painted.contains(rows); }, turns);
        const double untilPainted = milliseconds(keystroke);
        unpainted = unpainted || !updated || !paints.painted.contains(rows);
        benchprobe::runUntilIdle(std::chrono::milliseconds(100), turns);
        QObject::disconnect(took);
        worstUntilPainted = std::max(worstUntilPainted, untilPainted);
        worstTurn.wall = std::max(worstTurn.wall, turns.wall);
        worstTurn.cpu = std::max(worstTurn.cpu, turns.cpu);
    }
    QApplication::instance()->removeEventFilter(&paints);
    if (unpainted) state.SkipWithError("the rows found were never painted");
    state.counters["until_painted_ms"] = worstUntilPainted;
    state.counters["longest_turn_ms"] = worstTurn.wall;
    state.counters["longest_turn_cpu_ms"] = worstTurn.cpu;
}
BENCHMARK(BM_firstSearchAfterOpen)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// A change of the node list while the sheet is open, scrolled into the list, saved on a worker
// as the application saves it: the first node in sight deleted (range(1) = 0) or a few nodes
// imported (1). From the turn that publishes the new list until the loop is idle: the longest
// turn of the main thread, and after a deletion the time from the request until the list is
// first painted without the node.
void BM_nodeListChanged(benchmark::State& state) {
    warmUpOnce();
    Profile profile(benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0))));
    const bool deleting = state.range(1) == 0;
    benchprobe::PaintCounter paints;
    QApplication::instance()->installEventFilter(&paints);
    tavorin::NodePickerView sheet(*profile.model, *profile.features, std::make_unique<FakePickerLatency>(),
                                  false);
    sheet.resize(540, 640);
    sheet.show();
    longestStallWhileRunning(std::chrono::milliseconds(400), {});
    QListView& list = sheet.list();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
    longestStallWhileRunning(std::chrono::milliseconds(200), {});
    bool published = false;
    const QMetaObject::Connection publication =
        QObject::connect(profile.model.get(), &AppModel::snapshotChanged, [&] { published = true; });
    // Only a paint after the node's row left shows the deletion.
    bool left = false;
    const QMetaObject::Connection leaving =
        QObject::connect(&sheet.listModel(), &QAbstractItemModel::rowsRemoved, [&] {
            left = true;
            paints.clear();
        });
    Stalls worstTurn;
    double worstUntilPainted = 0;
    int batch = 0;
    for (auto _ : state) {
        published = false;
        left = false;
        QElapsedTimer change;
        change.start();
        const int position = list.indexAt(QPoint(0, 0)).row();
        QCoro::Task<void> deletion;
        QCoro::Task<AppModel::ImportOutcome> import;
        if (deleting) {
            // As the row's menu deletes it.
            deletion = sheet.logic().deleteNode(sheet.listModel().node(position)->id);
        } else {
            import =
                profile.model->importText(benchfixture::shareLinks(5, "import" + std::to_string(batch++)));
        }
        Stalls turns;
        double untilPainted = 0;
        const auto shownWithoutTheNode = [&] {
            if (deleting && untilPainted == 0 && left && paints.painted.contains(list.viewport()))
                untilPainted = milliseconds(change);
            return untilPainted > 0;
        };
        while (!published && change.elapsed() < 30'000) {
            const Turn turn;
            QApplication::processEvents(QEventLoop::AllEvents);
            if (published) turns.add(turn);
            shownWithoutTheNode();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Imported nodes join the end of the list, out of sight.
        if (deleting) runUntil(shownWithoutTheNode, turns);
        benchprobe::runUntilIdle(std::chrono::milliseconds(100), turns);
        if (!published) state.SkipWithError("the change was never published");
        worstTurn.wall = std::max(worstTurn.wall, turns.wall);
        worstTurn.cpu = std::max(worstTurn.cpu, turns.cpu);
        worstUntilPainted = std::max(worstUntilPainted, untilPainted);
    }
    QObject::disconnect(publication);
    QObject::disconnect(leaving);
    QApplication::instance()->removeEventFilter(&paints);
    state.counters["longest_turn_ms"] = worstTurn.wall;
    state.counters["longest_turn_cpu_ms"] = worstTurn.cpu;
    state.counters["until_painted_ms"] = worstUntilPainted;
}
BENCHMARK(BM_nodeListChanged)->ArgsProduct({{100'000}, {0, 1}})->Iterations(5)->Unit(benchmark::kMillisecond);

// A sheet on the 20,000-node profile, shown and laid out, with the cost of one repaint of its
// visible rows in wall and thread time.
struct ShownPicker {
    ShownPicker() {
        auto owned = std::make_unique<FakePickerLatency>();
        latency = owned.get();
        sheet = std::make_unique<tavorin::NodePickerView>(*profile.model, *profile.features, std::move(owned),
                                                          false);
        sheet->resize(540, 640);
        sheet->show();
        longestStallWhileRunning(std::chrono::milliseconds(400), {});
    }

    // "全部测速" in the given order: every node is being tested, the note under the list is
    // there, and the list has settled.
    void startTest(tavorin::NodeListFilter::Order order) {
        sheet->logic().chooseOrder(order);
        const auto& nodes = profile.model->snapshot().nodes;
        latency->test(nodes);
        for (std::size_t i = 0; i < 2'000; ++i) tested.push_back(nodes[i].id);
        longestStallWhileRunning(std::chrono::milliseconds(400), {});
    }

    Stall oneRepaint(int repaints = 50) {
        QElapsedTimer repaint;
        repaint.start();
        const double processor = threadMilliseconds();
        for (int i = 0; i < repaints; ++i) sheet->list().viewport()->repaint();
        return {milliseconds(repaint) / repaints, (threadMilliseconds() - processor) / repaints};
    }

    // `count` results arriving one at a time, the visible rows first, as the prober's list
    // order reaches them, with times spread over 1-700 ms as real ones are. The prober holds
    // the identifiers it tests in a list of its own.
    void arrive(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            latency->set(tested[next++ % tested.size()], NodeLatencyResult::ms(measured++ * 7'919 % 700 + 1));
    }

    Profile profile{benchfixture::makeProfile(20'000, 3, 2)};
    FakePickerLatency* latency = nullptr;
    std::unique_ptr<tavorin::NodePickerView> sheet;
    std::vector<clientcore::Uuid> tested;  // the nodes whose results arrive, in turn
    std::size_t next = 0;
    std::int64_t measured = 1;
};

void reportWindow(benchmark::State& state, Stall repaint, Stall window, int windows, bool wall) {
    if (wall) {
        state.counters["repaint_ms"] = repaint.wall;
        state.counters["window_ms"] = window.wall / windows;
        state.counters["window_per_repaint"] = window.wall / windows / repaint.wall;
    }
    state.counters["repaint_cpu_ms"] = repaint.processor;
    state.counters["window_cpu_ms"] = window.processor / windows;
    state.counters["window_per_repaint_cpu"] = window.processor / windows / repaint.processor;
}

// One 50 ms window of a test in profile order: `range(0)` results arrive one at a time, then
// the gathered rows repaint. Reported next to one repaint of the visible rows measured in the
// same run.
void BM_latencyWindow(benchmark::State& state) {
    ShownPicker picker;
    picker.startTest(tavorin::NodeListFilter::Order::added);
    auto& list = picker.sheet->listModel();
    const Stall repaint = picker.oneRepaint();
    const std::size_t perWindow = static_cast<std::size_t>(state.range(0));
    Stall total;
    int windows = 0;
    for (auto _ : state) {
        QElapsedTimer window;
        window.start();
        const double processor = threadMilliseconds();
        picker.arrive(perWindow);
        list.flushLatency();
        picker.sheet->list().viewport()->repaint();
        total.wall += milliseconds(window);
        total.processor += threadMilliseconds() - processor;
        ++windows;
    }
    reportWindow(state, repaint, total, windows, true);
}
BENCHMARK(BM_latencyWindow)->Arg(8)->Arg(100)->Arg(2'000)->Unit(benchmark::kMillisecond);

// The same windows as the event loop runs them, during a test of every node, in profile order
// (range(0) = 0) and in latency order (1), where rows move as results come in. Each window is
// a whole 50 ms of the loop. The model's part (the results one at a time, then the gathered
// ones taken and the rows moved, with what the view does at once on those signals) is
// measured apart from the whole window (with the view's own later work: a new layout after a
// new order, and its repaint); both in thread time, next to one repaint. The plain repaints
// are measured between the windows, so both meet the same load on the machine.
void BM_latencyWindowOnEventLoop(benchmark::State& state) {
    ShownPicker picker;
    auto& list = picker.sheet->listModel();
    picker.startTest(state.range(0) == 0 ? tavorin::NodeListFilter::Order::added
                                         : tavorin::NodeListFilter::Order::latency);
    const std::size_t perWindow = static_cast<std::size_t>(state.range(1));
    Stall repaint;
    double model = 0;
    double window = 0;
    int windows = 0;
    int unsettled = 0;
    for (auto _ : state) {
        const Stall plain = picker.oneRepaint(5);
        repaint.processor += plain.processor;
        const double processor = threadMilliseconds();
        picker.arrive(perWindow);
        list.flushLatency();
        model += threadMilliseconds() - processor;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        window += threadMilliseconds() - processor;
        ++windows;
        if (list.latencyPending() || list.filtering()) ++unsettled;
    }
    // The wall time of a window is the 50 ms it was given; only thread time says anything.
    const double plain = repaint.processor / windows;
    state.counters["repaint_cpu_ms"] = plain;
    state.counters["model_cpu_ms"] = model / windows;
    state.counters["model_per_repaint_cpu"] = model / windows / plain;
    state.counters["window_cpu_ms"] = window / windows;
    state.counters["window_per_repaint_cpu"] = window / windows / plain;
    state.counters["unsettled_windows"] = unsettled;
}
BENCHMARK(BM_latencyWindowOnEventLoop)
    ->ArgsProduct({{0, 1}, {8, 100, 2'000}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

}  // namespace
