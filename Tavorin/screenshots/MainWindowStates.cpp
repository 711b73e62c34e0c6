// The main window in its states: the empty home, nodes without a selection, connecting,
// connected with traffic, a failed check, a name of 1,000 characters at the narrowest width,
// the routing choice reached by the keyboard, three subscriptions with one updating, and the
// tray menu.
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "Shell/Tray/MenuBarTray.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/WindowRoot.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNStatusPresentation.h"
#include "clientcore/ProfileStore.h"
#include "screenshots/PictureScratch.h"
#include "screenshots/PresentedConnection.h"
#include "screenshots/ScreenshotRegistry.h"
#include "tests/support/OfflineWindowServices.h"

using namespace tavorin;
using screenshots::State;

namespace {

namespace fs = std::filesystem;
using clientcore::Uuid;

// A directory of the pictures' own, an in-memory keychain and preferences, and an
// in-process tunnel system, made once.
struct Setting {
    // Members are built before this body runs, so the account store already exists when the
    // keychain, preferences and launch arguments are replaced. These three replacements are
    // process-wide. They are made here because window() and the tray picture both reach setting()
    // before they build anything that might look them up.
    Setting() {
        // The random part of the name keeps two runs on the same machine from writing into one
        // directory.
        scratch.path = fs::temp_directory_path() / ("tavorin-window-shots-" + Uuid::random().text());
        fs::create_directories(scratch.path);
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        // Set on this setting's own flags, not on the standard preferences installed above.
        // window() builds its ClientFeatures from the same object, which is how the subscription
        // pictures get their feature switched on.
        flags.setBoolean(preferencekeys::subscriptions, true);
        LaunchArguments::setOverride(LaunchArguments({"tavorin-screenshots"}));
    }
    screenshots::Scratch scratch;
    FakeClock clock;
    // Built from the clock above. Members are initialised in the order they are declared, so the
    // clock has to stay before the tunnel system, and the flags before the account store.
    FakeTunnelSystem system{clock};
    InMemoryPreferences flags;
    // Takes its launch arguments directly, with one more than the override holds. At this moment
    // the flags are still empty, because the constructor body that sets the subscription flag has
    // not run yet.
    AccountStore account{AppAccountAPI(), flags, LaunchArguments({"tavorin-screenshots", "--ui-testing"})};
};

// The one Setting is made on the first call, so nothing touches the disk or the shared stores
// until a picture is built. Later calls return the same object, and its clock, tunnel system and
// account are therefore shared between pictures.
Setting& setting() {
    static Setting made;
    return made;
}

// Every call draws a new id, so two nodes with the same name stay distinct, and the returned id
// can be used at once for a selection or a chain. The address comes from a range reserved for
// documentation.
clientcore::NodeProfile node(std::string name, clientcore::ProxyKind kind = clientcore::ProxyKind::trojan) {
    clientcore::NodeProfile made;
    made.id = Uuid::random();
    made.name = std::move(name);
    made.kind = kind;
    made.host = "203.0.113.7";
    made.port = 443;
    // Only a trojan node gets explicit options; for another kind the default-made options stay.
    if (kind == clientcore::ProxyKind::trojan) made.options = clientcore::ProtocolOptions(true);
    return made;
}

// A window over this profile, its own shared directory and a never-ending subscription fetch.
std::unique_ptr<ContentView> window(const clientcore::ProfileSnapshot& snapshot,
                                    std::function<void(WindowRoot&)> prepare = {}, int height = 780) {
    // Taken first, since the first call also replaces the shared keychain and preferences, which
    // must happen before the model and the window are made.
    Setting& shared = setting();
    // One directory for each window: a profile saved for one picture is never loaded by the next.
    const fs::path directory = shared.scratch.path / Uuid::random().text();
    fs::create_directories(directory);
    // Without a further option this replaces the permissions instead of adding to them, so the
    // owner keeps full access and group and others have none.
    fs::permissions(directory, fs::perms::owner_all);
    // A single process-wide value: it names the directory of the window built last, so building
    // another window moves it for the earlier ones too.
    SharedStorage::directoryOverride = directory;
    // The profile reaches the model through the disk. It has to be saved before the AppModel below
    // is made on the same path.
    clientcore::ProfileStore(directory / "profiles.json").save(snapshot);
    // The lambda captures nothing, and should stay so: a coroutine's captures live in the lambda
    // object and not in its frame, so they could be gone by the time the wait ends.
    auto fetch = [](std::string, CancellationToken) -> QCoro::Task<QByteArray> {
        // Answers only after the pictures are taken: they show the download under way.
        QTimer later;
        later.start(std::chrono::hours(1));
        co_await later;
        co_return QByteArray();
    };
    // Made on the first call and shared by the windows after it. It was built after the Setting it
    // takes its flags from, so at exit it is destroyed before it.
    static ClientFeatures features(shared.flags, LaunchArguments({"tavorin-screenshots"}));
    WindowRoot::Services services = test::offlineWindowServices(shared.clock, shared.system);
    auto root = std::make_unique<WindowRoot>(
        shared.account, features, LaunchArguments({"tavorin-screenshots"}),
        std::make_unique<AppModel>(directory / "profiles.json", fetch), std::move(services));
    // Runs on the bare root, before the view is built around it, so the view starts out from the
    // prepared state. The reference is meant for the length of this call; the root moves into the
    // view on the next line.
    if (prepare) prepare(*root);
    auto view = std::make_unique<ContentView>(std::move(root));
    view->resize(860, height);
    return view;
}

// Selects the first node, so the order of the list matters and the list must not be empty: front()
// of an empty vector is undefined. The ids have to be set already, as node() does.
clientcore::ProfileSnapshot selected(std::vector<clientcore::NodeProfile> nodes) {
    clientcore::ProfileSnapshot snapshot;
    snapshot.nodes = std::move(nodes);
    snapshot.selectedID = snapshot.nodes.front().id;
    return snapshot;
}

// Builds the list only. The windows are made when a builder is called, so listing the pictures
// creates no window and no directory.
std::vector<State> states() {
    std::vector<State> all;
    all.push_back({"window-empty", "主窗口：还没有节点（订阅开启）",
                   [] { return window(clientcore::ProfileSnapshot{}); }});
    all.push_back({"window-nodes-unselected", "主窗口：有节点但未选择（按钮 0.55、不可按）", [] {
                       // Filled by hand instead of through selected(), which leaves selectedID
                       // unset.
                       clientcore::ProfileSnapshot snapshot;
                       snapshot.nodes = {node("🇯🇵 东京 01"), node("香港 IPLC 02")};
                       return window(snapshot);
                   }});
    all.push_back({"window-tabs-keyboard", "主窗口：键盘移到标签栏（记录），当前标签有焦点环", [] {
                       auto view = window(selected({node("🇯🇵 东京 01")}));
                       ContentView* shown = view.get();
                       // Posted so that it runs from the event loop, after this builder has
                       // returned the view. With the view as the timer's context, the call is
                       // dropped if the view is destroyed first.
                       QTimer::singleShot(0, shown, [shown] {
                           QTabBar* bar = shown->tabs().tabBar();
                           shown->activateWindow();
                           // Qt sets this on a window when a key moves the focus, and styles look
                           // at it before drawing a focus ring. No key is pressed here, so it is
                           // set by hand.
                           shown->setAttribute(Qt::WA_KeyboardFocusChange);
                           bar->setFocus(Qt::TabFocusReason);
                           bar->setCurrentIndex(2);
                       });
                       return view;
                   }});
    all.push_back({"window-connecting", "主窗口：连接中", [] {
                       return window(selected({node("🇯🇵 东京 01")}), [](WindowRoot& root) {
                           VPNStatusInputs inputs;
                           inputs.active = true;
                           inputs.status = TunnelStatus::connecting;
                           root.setConnectionForPicture(screenshots::presentedConnection(inputs));
                       });
                   }});
    all.push_back({"window-connected", "主窗口：已连接，有流量，延迟 48 ms", [] {
                       auto upstream = node("中转 上海");
                       auto exit = node("🇯🇵 东京 01");
                       // The exit node goes through the upstream one. It is also passed first
                       // below, which makes it the selected node, while the upstream node is
                       // merely present in the list.
                       exit.via = upstream.id;
                       return window(selected({exit, upstream}), [](WindowRoot& root) {
                           VPNStatusInputs inputs;
                           inputs.active = true;
                           inputs.status = TunnelStatus::connected;
                           inputs.phase = clientcore::ConnectionVerification::Verified{48};
                           inputs.verifiedAt = clientcore::Timestamp{788'000'000};
                           ConnectionState state = screenshots::presentedConnection(inputs);
                           // 978'307'200 is the Unix time of 1 January 2001 UTC, so the result
                           // counts seconds from that day. Taking off another 754 puts the start
                           // 12 minutes and 34 seconds before now, by the real clock and not the
                           // fake one.
                           state.connectedSince = clientcore::Timestamp{
                               static_cast<double>(QDateTime::currentSecsSinceEpoch() - 978'307'200 - 754)};
                           // Given a value first, because the lines below write through the arrow.
                           state.stats = TunnelStatsReport{};
                           state.stats->available = true;
                           // The figures are whole in binary units: 18 KiB/s up, 1.5 MiB/s down,
                           // and totals of 12 MiB and 316 MiB.
                           state.stats->uplinkRate = 18'432;
                           state.stats->downlinkRate = 1'572'864;
                           state.stats->uplinkTotal = 12'582'912;
                           state.stats->downlinkTotal = 331'350'016;
                           state.link.kind = NetworkLink::Kind::wifi;
                           state.link.known = true;
                           root.setConnectionForPicture(state);
                       });
                   }});
    all.push_back({"window-check-failed", "主窗口：连接检测未通过（TCP）", [] {
                       return window(selected({node("美国 洛杉矶 03")}), [](WindowRoot& root) {
                           VPNStatusInputs inputs;
                           inputs.active = true;
                           // The tunnel itself counts as connected; only the check made through it
                           // has failed, at the TCP stage.
                           inputs.status = TunnelStatus::connected;
                           inputs.phase = clientcore::ConnectionVerification::Failed{
                               clientcore::ConnectivityReport::Stage::tcp};
                           ConnectionState state = screenshots::presentedConnection(inputs);
                           state.link.kind = NetworkLink::Kind::wired;
                           state.link.known = true;
                           root.setConnectionForPicture(state);
                       });
                   }});
    all.push_back({"window-long-name-460",
                   "主窗口：460 宽，节点名称 1,000 个字符、订阅名称 80 个字符（完整换行显示，页面不变宽）",
                   [] {
                       // A thousand wide letters without a space leave no word boundary to wrap
                       // at, so the line has to break inside the name.
                       clientcore::ProfileSnapshot snapshot = selected({node(std::string(1'000, 'W'))});
                       snapshot.subscriptions = {clientcore::SubscriptionProfile{
                           Uuid::random(), std::string(80, 'W'), {snapshot.nodes.front().id}, std::nullopt}};
                       // Tall enough for the whole wrapped name and the cards below it.
                       auto view = window(snapshot, {}, 2400);
                       // window() has already made the view 860 wide, so the narrow width is
                       // applied afterwards. Qt holds a resize to the widget's minimum size.
                       view->resize(460, 2400);
                       return view;
                   }});
    all.push_back({"window-keyboard-routing", "主窗口：键盘焦点在路由模式的当前选择“配置规则”上", [] {
                       auto view = window(selected({node("🇯🇵 东京 01")}));
                       // Found by object name, which ties this picture to the name the window's
                       // code gives the segment. findChild returns null for an unknown name.
                       auto* segment = view->findChild<QWidget*>(QStringLiteral("routingMode.rule"));
                       QTimer::singleShot(100, segment, [segment] {
                           segment->window()->activateWindow();
                           segment->window()->setAttribute(Qt::WA_KeyboardFocusChange);
                           segment->setFocus(Qt::TabFocusReason);
                       });
                       return view;
                   }});
    // A full-width row reached by the keyboard: its ring is drawn whole inside the row.
    const auto keyboardOn = [](std::unique_ptr<ContentView> view, const char* identifier) {
        // The view is passed in and handed back, so the row stays alive along with it. The
        // identifier is an object name and must exist in the view, whichever profile it shows.
        auto* row = view->findChild<QWidget*>(QString::fromLatin1(identifier));
        QTimer::singleShot(100, row, [row] {
            row->window()->activateWindow();
            row->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            row->setFocus(Qt::TabFocusReason);
        });
        return view;
    };
    // keyboardOn is a local of states(), and the builders run after states() has returned, so each
    // of them keeps its own copy.
    all.push_back(
        {"window-keyboard-current-node", "主窗口：键盘焦点在当前节点行上（焦点环完整）",
         [keyboardOn] { return keyboardOn(window(selected({node("🇯🇵 东京 01")})), "selectNode"); }});
    all.push_back({"window-empty-keyboard-node", "主窗口：还没有节点，键盘焦点在“暂无节点”行上",
                   [keyboardOn] { return keyboardOn(window(clientcore::ProfileSnapshot{}), "selectNode"); }});
    all.push_back(
        {"window-empty-keyboard-new-connection", "主窗口：还没有节点，键盘焦点在“手动添加节点”行上",
         [keyboardOn] { return keyboardOn(window(clientcore::ProfileSnapshot{}), "newConnection"); }});
    all.push_back({"window-keyboard-edit-node", "主窗口：键盘焦点在当前节点的“编辑”上", [keyboardOn] {
                       return keyboardOn(window(selected({node("🇯🇵 东京 01")})), "editCurrentNode");
                   }});
    all.push_back({"window-empty-keyboard-import", "主窗口：还没有节点，键盘焦点在“导入节点”行上",
                   [keyboardOn] { return keyboardOn(window(clientcore::ProfileSnapshot{}), "importNode"); }});
    all.push_back(
        {"window-subscriptions", "主窗口：三个订阅，其中一个正在更新", [] {
             clientcore::ProfileSnapshot snapshot;
             snapshot.nodes = {node("香港 01"), node("东京 02"), node("新加坡 03")};
             snapshot.selectedID = snapshot.nodes.front().id;
             // The second name holds tags and an ampersand. Rich text or a shortcut marker would
             // swallow them, so the picture tells whether the name appears as written.
             const char* names[] = {"机场 A", "备用 <b>B</b> & co", "公司订阅"};
             for (int index = 0; index < 3; ++index) {
                 clientcore::SubscriptionProfile subscription;
                 subscription.id = Uuid::random();
                 subscription.name = names[index];
                 // Subscription 0 gets node 0, and so on, which needs at least as many nodes as
                 // names. as_const picks the reading form of the subscript.
                 subscription.nodeIDs = {std::as_const(snapshot.nodes)[static_cast<std::size_t>(index)].id};
                 // The first was updated 5,400 seconds ago, an hour and a half, and the second
                 // three hours ago. The third keeps no time at all.
                 if (index != 2)
                     subscription.lastUpdated = clientcore::Timestamp{static_cast<double>(
                         QDateTime::currentSecsSinceEpoch() - 978'307'200 - (index + 1) * 5'400)};
                 snapshot.subscriptions.push_back(subscription);
             }
             return window(
                 snapshot,
                 [](WindowRoot& root) {
                     const auto& subscriptions = root.model().snapshot().subscriptions;
                     // The address is stored under the subscription's id before the update starts,
                     // because the snapshot itself carries no address for it.
                     Credentials::openShared()->saveSecret("https://example.com/sub", subscriptions[1].id,
                                                           SharedStorage::SecretKind::secret);
                     // The model was given the fetch that waits an hour, so this one update is
                     // still running when the picture is taken.
                     root.model().updateSubscription(subscriptions[1].id);
                 },
                 1180);
         }});
    all.push_back({"tray-menu", "托盘菜单：未连接，上次连接失败", [] {
                       class TrayPicture : public QWidget {
                          public:
                           TrayPicture() {
                               // The environment holds plain pointers into the shared setting,
                               // which lives until the program ends and so outlasts this widget.
                               VPNController::Environment environment;
                               environment.system = &setting().system;
                               environment.clock = &setting().clock;
                               tray_ = std::make_unique<MenuBarTray>(
                                   std::make_unique<MenuBarContent>(environment), [] {});
                               auto* layout = new QVBoxLayout(this);
                               QMenu& menu = tray_->menu();
                               // Turns the popup into an ordinary widget, so it is laid out and
                               // drawn inside this one instead of opening as a window of its own.
                               menu.setWindowFlags(Qt::Widget);
                               // The menu at its own size, as the desktop shows it.
                               layout->addWidget(&menu, 0, Qt::AlignLeft | Qt::AlignTop);
                               // A first click before the privacy notice was accepted.
                               tray_->content().pressConnect();
                           }
                           // Adding the menu to the layout made it a child of this widget, while
                           // it still belongs to the tray. It leaves the layout and loses its
                           // parent before the tray is destroyed, so that just one owner is left
                           // at that point.
                           ~TrayPicture() override {
                               layout()->removeWidget(&tray_->menu());
                               tray_->menu().setParent(nullptr);
                               tray_.reset();
                           }

                          private:
                           std::unique_ptr<MenuBarTray> tray_;
                       };
                       return std::make_unique<TrayPicture>();
                   }});
    return all;
}

}  // namespace

// Passes the function and not its result. It sits in an unnamed namespace, so another file of
// pictures can have its own states().
TAVORIN_SCREENSHOTS(states);
