// The connection editor on a 20,000-node profile: opening the sheet for a new connection and
// for an SSL-VPN node (the longest time the event loop is held up while it opens), one
// keystroke in the host field (credential candidates, peers and the reactions, with the
// form's redraw), and opening the saved-connection picker over every node.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/ConnectionEditorView.h"
#include "Editors/Connection/SavedConnectionPicker.h"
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

using namespace benchprobe;

namespace fs = std::filesystem;
using clientcore::ProxyKind;

struct Profile {
    Profile() {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-editor-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"bench"}));
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeProfile(20'000, 3, 2));
        model = std::make_unique<tavorin::AppModel>(root / "profiles.json");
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
    const clientcore::NodeProfile& first(ProxyKind kind) const {
        const auto& nodes = model->snapshot().nodes;
        return *std::find_if(nodes.begin(), nodes.end(), [&](const auto& node) { return node.kind == kind; });
    }

    fs::path root;
    tavorin::InMemoryPreferences flags;
    std::unique_ptr<tavorin::AppModel> model;
    std::unique_ptr<tavorin::ClientFeatures> features;
};

// A key press as the desktop delivers it to the focused field.
void press(QWidget* field, int key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &up);
}

// Shows what `open` builds, then runs the event loop a while: the longest turn, the opening
// itself included, in wall and thread time.
template <typename Open>
Stall openingStall(Open open) {
    decltype(open()) sheet;
    const Stall opening = timed([&] {
        sheet = open();
        sheet->show();
    });
    return longestStallWhileRunning(std::chrono::milliseconds(300), opening);
}

void report(benchmark::State& state, const Stall& worst) {
    state.counters["longest_stall_ms"] = worst.wall;
    state.counters["longest_stall_cpu_ms"] = worst.processor;
}

void BM_openNewEditor(benchmark::State& state) {
    Profile profile;
    Stall worst;
    for (auto _ : state) {
        worst.widen(openingStall([&] {
            return std::make_unique<tavorin::ConnectionEditorView>(*profile.model, *profile.features, false,
                                                                   std::nullopt);
        }));
    }
    report(state, worst);
}
BENCHMARK(BM_openNewEditor)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_openGatewayEditor(benchmark::State& state) {
    Profile profile;
    const clientcore::NodeProfile gateway = profile.first(ProxyKind::fortinet);
    Stall worst;
    for (auto _ : state) {
        worst.widen(openingStall([&] {
            return std::make_unique<tavorin::ConnectionEditorView>(*profile.model, *profile.features, false,
                                                                   gateway);
        }));
    }
    report(state, worst);
}
BENCHMARK(BM_openGatewayEditor)->Iterations(5)->Unit(benchmark::kMillisecond);

// Typing a host one character at a time into an edited VLESS node with the advanced group
// open, then deleting it again: each keystroke converts the draft, looks for credential
// candidates and peers at the new address and redraws the form.
void BM_hostKeystroke(benchmark::State& state) {
    Profile profile;
    tavorin::ConnectionEditorView editor(*profile.model, *profile.features, false,
                                         profile.first(ProxyKind::vless));
    editor.show();
    editor.findChild<QPushButton*>(QStringLiteral("connectionAdvanced"))->click();
    QApplication::processEvents();
    auto* host = editor.findChild<QLineEdit*>(QStringLiteral("connectionHost"));
    host->setFocus();
    host->selectAll();
    press(host, Qt::Key_Delete);
    const QString text = QStringLiteral("node12.edge.example.com");
    int position = 0;
    bool typing = true;
    Stall worst;
    for (auto _ : state) {
        QElapsedTimer keystroke;
        keystroke.start();
        const double processor = threadMilliseconds();
        if (typing) {
            press(host, Qt::Key_A, text.mid(position, 1));
        } else {
            press(host, Qt::Key_Backspace);
        }
        QApplication::processEvents();
        worst.widen({milliseconds(keystroke), threadMilliseconds() - processor});
        position += typing ? 1 : -1;
        if (position == text.size() || position == 0) typing = !typing;
    }
    state.counters["keystroke_ms"] = worst.wall;
    state.counters["keystroke_cpu_ms"] = worst.processor;
}
BENCHMARK(BM_hostKeystroke)->Iterations(92)->Unit(benchmark::kMillisecond);

void BM_openSavedPicker(benchmark::State& state) {
    Profile profile;
    Stall worst;
    for (auto _ : state) {
        worst.widen(openingStall([&] {
            return std::make_unique<tavorin::SavedConnectionPicker>(profile.model->snapshot().nodes,
                                                                    [](const clientcore::NodeProfile&) {});
        }));
    }
    report(state, worst);
}
BENCHMARK(BM_openSavedPicker)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
