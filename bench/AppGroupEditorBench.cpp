// The group editor ("新建代理组") on a large subscribed profile (10,000 to 100,000 nodes, every
// node but the SSL-VPN one in a subscription, so no node can be added one by one): opening
// the sheet, ticking a subscription and one keystroke in the keyword field; and on a profile
// of as many nodes of the user's own, every one addable: opening the sheet and adding a node.
// Each as the longest time the main thread is held up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <filesystem>
#include <memory>

#include "Editors/Group/GroupEditorLogic.h"
#include "Editors/Group/GroupEditorView.h"
#include "Editors/Group/GroupNodeModel.h"
#include "OffscreenApp.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "ProfileFixture.h"
#include "StallProbe.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using benchprobe::longestStallWhileRunning;
using benchprobe::Stall;
using benchprobe::timed;

struct Profile {
    explicit Profile(const clientcore::ProfileSnapshot& snapshot) {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-group-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(snapshot);
        model = std::make_unique<tavorin::AppModel>(root / "profiles.json");
        flags.setBoolean(tavorin::preferencekeys::subscriptions, true);
        features = std::make_unique<tavorin::ClientFeatures>(flags, tavorin::LaunchArguments({"bench"}));
        // The first sheet of the process also loads what the application loads once (fonts,
        // the style's caches), which the real window has done before any click: shown once,
        // untimed, in the first profile of the run.
        static bool warm = false;
        if (!warm) {
            warm = true;
            tavorin::GroupEditorView view(*model, *features, std::nullopt);
            view.show();
            longestStallWhileRunning(std::chrono::milliseconds(200), {});
        }
    }
    ~Profile() {
        model.reset();
        tavorin::SharedStorage::setKeychain(nullptr);
        tavorin::Preferences::setStandard(nullptr);
        tavorin::SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    tavorin::InMemoryPreferences flags;
    std::unique_ptr<tavorin::AppModel> model;
    std::unique_ptr<tavorin::ClientFeatures> features;
};

// A new-group sheet on the profile, opened and shown; its longest stall widens `opening`.
std::unique_ptr<tavorin::GroupEditorView> openSheet(Profile& profile, Stall& opening) {
    std::unique_ptr<tavorin::GroupEditorView> sheet;
    const Stall open = timed([&] {
        sheet = std::make_unique<tavorin::GroupEditorView>(*profile.model, *profile.features, std::nullopt);
        sheet->show();
    });
    opening.widen(longestStallWhileRunning(std::chrono::milliseconds(300), open));
    return sheet;
}

// Space on the current row of the sheet's list `identifier`, the keyboard's pick.
Stall pressSpace(tavorin::GroupEditorView& sheet, const QString& identifier) {
    auto* list = sheet.findChild<QListView*>(identifier);
    list->setCurrentIndex(list->model()->index(0, 0));
    return timed([&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(list, &press);
    });
}

void BM_groupEditor(benchmark::State& state) {
    Profile profile(benchfixture::makeSubscribedProfile(static_cast<std::size_t>(state.range(0))));
    const clientcore::Uuid subscription = profile.model->snapshot().subscriptions.front().id;
    Stall opening, ticking, typing;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const std::unique_ptr<tavorin::GroupEditorView> sheet = openSheet(profile, opening);
        rows = sheet->nodeModel().rowCount();
        const Stall tick = pressSpace(*sheet, QStringLiteral("groupSubscriptions"));
        ticking.widen(longestStallWhileRunning(std::chrono::milliseconds(200), tick));
        const Stall keystroke = timed([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
            QApplication::sendEvent(sheet->findChild<QLineEdit*>(QStringLiteral("groupFilter")), &press);
        });
        typing.widen(longestStallWhileRunning(std::chrono::milliseconds(200), keystroke));
        if (!sheet->logic().ticked(subscription) || sheet->logic().filter() != "h")
            state.SkipWithError("the tick or the keystroke did not reach the editor");
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["open_stall_ms"] = opening.wall;
    state.counters["open_stall_cpu_ms"] = opening.processor;
    state.counters["tick_stall_ms"] = ticking.wall;
    state.counters["tick_stall_cpu_ms"] = ticking.processor;
    state.counters["keystroke_stall_ms"] = typing.wall;
    state.counters["keystroke_stall_cpu_ms"] = typing.processor;
}
BENCHMARK(BM_groupEditor)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_groupEditorOwnNodes(benchmark::State& state) {
    // No subscription: every node is the user's own and can be added one by one.
    Profile profile(benchfixture::makeProfile(static_cast<std::size_t>(state.range(0)), 0, 4));
    Stall opening, adding;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const std::unique_ptr<tavorin::GroupEditorView> sheet = openSheet(profile, opening);
        rows = sheet->nodeModel().rowCount();
        adding.widen(longestStallWhileRunning(std::chrono::milliseconds(200),
                                              pressSpace(*sheet, QStringLiteral("groupNodes"))));
        if (sheet->logic().nodeIDs().size() != 1) state.SkipWithError("the node was not added");
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["open_stall_ms"] = opening.wall;
    state.counters["open_stall_cpu_ms"] = opening.processor;
    state.counters["add_stall_ms"] = adding.wall;
    state.counters["add_stall_cpu_ms"] = adding.processor;
}
BENCHMARK(BM_groupEditorOwnNodes)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
