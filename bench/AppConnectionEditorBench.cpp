// The connection editor on a large subscribed profile (10,000 to 100,000 nodes): opening the
// sheet for a new connection and for the user's SSL-VPN node (with its certificate section, as
// the window opens it), also as the first open after a profile change (the longest time the
// event loop is held up while it opens), one keystroke in the host field (credential candidates, peers
// and the reactions, with the form's redraw), and opening the saved-connection picker over
// every node with the sheet's "复用已有配置" button.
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
#include <optional>
#include <utility>
#include <vector>

#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/ConnectionEditorView.h"
#include "Editors/Connection/SavedConnectionListModel.h"
#include "Editors/Connection/SavedConnectionPicker.h"
#include "Editors/Connection/SavedEndpointsIndex.h"
#include "Editors/Gateway/EnterpriseCertificateEditorSection.h"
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
#include "tests/support/WaitFor.h"

namespace {

using namespace benchprobe;

namespace fs = std::filesystem;
using clientcore::ProxyKind;

struct Profile {
    explicit Profile(std::size_t nodes) {
        benchprobe::offscreenApplication();
        root = fs::temp_directory_path() / ("pellux-editor-bench-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        tavorin::SharedStorage::directoryOverride = root;
        tavorin::SharedStorage::setKeychain(std::make_shared<tavorin::InMemoryKeychain>());
        tavorin::LaunchArguments::setOverride(tavorin::LaunchArguments({"bench"}));
        tavorin::Preferences::setStandard(std::make_shared<tavorin::InMemoryPreferences>());
        clientcore::ProfileStore(root / "profiles.json").save(benchfixture::makeSubscribedProfile(nodes));
        model = std::make_unique<tavorin::AppModel>(root / "profiles.json");
        // As the window has it: each published node list is indexed for the editor.
        endpoints = std::make_unique<tavorin::SavedEndpointsIndex>(*model);
        features = std::make_unique<tavorin::ClientFeatures>(flags, tavorin::LaunchArguments({"bench"}));
        // The first sheet of the process also loads what the application loads once (fonts,
        // the style's caches), which the real window has done before any click: shown once,
        // untimed, in the first profile of the run.
        static bool warm = false;
        if (!warm) {
            warm = true;
            const auto view = editor(std::nullopt);
            view->show();
            longestStallWhileRunning(std::chrono::milliseconds(200), {});
        }
    }
    ~Profile() {
        endpoints.reset();
        model.reset();
        tavorin::SharedStorage::setKeychain(nullptr);
        tavorin::Preferences::setStandard(nullptr);
        tavorin::LaunchArguments::setOverride(std::nullopt);
        tavorin::SharedStorage::directoryOverride.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The sheet as the window opens it, over the index kept with the model.
    std::unique_ptr<tavorin::ConnectionEditorView> editor(
        std::optional<clientcore::NodeProfile> existing,
        tavorin::ConnectionEditorView::SectionFactory certificateSection = {}) const {
        return std::make_unique<tavorin::ConnectionEditorView>(*model, *features, false, std::move(existing),
                                                               nullptr, std::move(certificateSection),
                                                               endpoints.get());
    }
    const clientcore::NodeProfile& first(ProxyKind kind) const {
        const auto& nodes = model->snapshot().nodes;
        return *std::find_if(nodes.begin(), nodes.end(), [&](const auto& node) { return node.kind == kind; });
    }
    const clientcore::NodeProfile& named(const std::string& name) const {
        const auto& nodes = model->snapshot().nodes;
        return *std::find_if(nodes.begin(), nodes.end(), [&](const auto& node) { return node.name == name; });
    }

    fs::path root;
    tavorin::InMemoryPreferences flags;
    std::unique_ptr<tavorin::AppModel> model;
    std::unique_ptr<tavorin::SavedEndpointsIndex> endpoints;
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

std::size_t nodeCount(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void BM_openNewEditor(benchmark::State& state) {
    Profile profile(nodeCount(state));
    Stall worst;
    for (auto _ : state) {
        worst.widen(openingStall([&] { return profile.editor(std::nullopt); }));
    }
    report(state, worst);
}
BENCHMARK(BM_openNewEditor)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The sheet for the SSL-VPN node as the window opens it, with its "服务器证书" section.
std::unique_ptr<tavorin::ConnectionEditorView> gatewayEditor(const Profile& profile,
                                                             const clientcore::NodeProfile& gateway) {
    return profile.editor(gateway, [](tavorin::ConnectionEditorLogic& logic) {
        return tavorin::makeEnterpriseCertificateSection(logic);
    });
}

void BM_openGatewayEditor(benchmark::State& state) {
    Profile profile(nodeCount(state));
    const clientcore::NodeProfile gateway = profile.named("公司 VPN");
    Stall worst;
    for (auto _ : state) worst.widen(openingStall([&] { return gatewayEditor(profile, gateway); }));
    report(state, worst);
}
BENCHMARK(BM_openGatewayEditor)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The first open after each profile change: every iteration first selects another node (a
// new published profile, as a click on home makes it), runs the event loop for `settle`, and
// then opens the sheet for the SSL-VPN node; nothing built for the earlier profile is of use.
void openAfterProfileChange(benchmark::State& state, std::chrono::milliseconds settle) {
    Profile profile(nodeCount(state));
    const clientcore::NodeProfile gateway = profile.named("公司 VPN");
    const std::vector<clientcore::NodeProfile> selections{profile.first(ProxyKind::vless),
                                                          profile.first(ProxyKind::trojan)};
    std::size_t changes = 0;
    Stall worst;
    for (auto _ : state) {
        tavorin::test::waitFor(profile.model->select(selections[changes++ % selections.size()]));
        longestStallWhileRunning(settle, {});
        worst.widen(openingStall([&] { return gatewayEditor(profile, gateway); }));
    }
    report(state, worst);
}

// The click comes a little after the change, as a person's does.
void BM_openGatewayEditorAfterProfileChange(benchmark::State& state) {
    openAfterProfileChange(state, std::chrono::milliseconds(100));
}
BENCHMARK(BM_openGatewayEditorAfterProfileChange)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The sheet opens in the very turn that published the change (a subscription update landing
// under the click): the worst case.
void BM_openGatewayEditorAtProfileChange(benchmark::State& state) {
    openAfterProfileChange(state, std::chrono::milliseconds(0));
}
BENCHMARK(BM_openGatewayEditorAtProfileChange)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Typing a host one character at a time into an edited VLESS node with the advanced group
// open, then deleting it again: each keystroke converts the draft, looks for credential
// candidates and peers at the new address and redraws the form.
void BM_hostKeystroke(benchmark::State& state) {
    Profile profile(nodeCount(state));
    const auto editor = profile.editor(profile.first(ProxyKind::vless));
    editor->show();
    editor->findChild<QPushButton*>(QStringLiteral("connectionAdvanced"))->click();
    QApplication::processEvents();
    auto* host = editor->findChild<QLineEdit*>(QStringLiteral("connectionHost"));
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
BENCHMARK(BM_hostKeystroke)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(92)
    ->Unit(benchmark::kMillisecond);

// A click on the sheet's "复用已有配置" button, as the user opens the picker; the picker is
// closed again between iterations.
void BM_openSavedPicker(benchmark::State& state) {
    Profile profile(nodeCount(state));
    const auto editor = profile.editor(std::nullopt);
    editor->show();
    QApplication::processEvents();
    auto* copy = editor->findChild<QPushButton*>(QStringLiteral("connectionCopy"));
    Stall worst;
    for (auto _ : state) {
        const Stall click = timed([&] { copy->click(); });
        worst.widen(longestStallWhileRunning(std::chrono::milliseconds(300), click));
        auto* picker = editor->findChild<tavorin::SavedConnectionPicker*>();
        if (!picker ||
            picker->listModel().rowCount() != static_cast<int>(profile.model->snapshot().nodes.size())) {
            state.SkipWithError("the picker does not list every node");
            break;
        }
        picker->reject();
        while (editor->findChild<tavorin::SavedConnectionPicker*>()) {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    }
    report(state, worst);
}
BENCHMARK(BM_openSavedPicker)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
