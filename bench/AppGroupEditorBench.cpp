// The group editor on a 20,000-node profile: opening the sheet, one tap on a node row and one
// keystroke in the keyword field, each as the longest time the main thread is held up.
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
    Profile() {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-group-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeProfile(20'000, 3, 3));
        model = std::make_unique<tavorin::AppModel>(root / "profiles.json");
        flags.setBoolean(tavorin::preferencekeys::subscriptions, true);
        features = std::make_unique<tavorin::ClientFeatures>(flags, tavorin::LaunchArguments({"bench"}));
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

void BM_groupEditor(benchmark::State& state) {
    Profile profile;
    Stall opening, toggling, typing;
    std::int64_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<tavorin::GroupEditorView> sheet;
        const Stall open = timed([&] {
            sheet =
                std::make_unique<tavorin::GroupEditorView>(*profile.model, *profile.features, std::nullopt);
            sheet->show();
        });
        opening.widen(longestStallWhileRunning(std::chrono::milliseconds(300), open));
        rows = sheet->nodeModel().rowCount();
        const Stall toggle = timed([&] {
            auto* list = sheet->findChild<QListView*>(QStringLiteral("groupNodes"));
            Q_EMIT list->clicked(list->model()->index(0, 0));  // what a click on the row sends
        });
        toggling.widen(longestStallWhileRunning(std::chrono::milliseconds(200), toggle));
        const Stall keystroke = timed([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
            QApplication::sendEvent(sheet->findChild<QLineEdit*>(QStringLiteral("groupFilter")), &press);
        });
        typing.widen(longestStallWhileRunning(std::chrono::milliseconds(200), keystroke));
        if (sheet->logic().nodeIDs().size() != 1 || sheet->logic().filter() != "h")
            state.SkipWithError("the tap or the keystroke did not reach the editor");
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["open_stall_ms"] = opening.wall;
    state.counters["open_stall_cpu_ms"] = opening.processor;
    state.counters["toggle_stall_ms"] = toggling.wall;
    state.counters["toggle_stall_cpu_ms"] = toggling.processor;
    state.counters["keystroke_stall_ms"] = typing.wall;
    state.counters["keystroke_stall_cpu_ms"] = typing.processor;
}
BENCHMARK(BM_groupEditor)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
