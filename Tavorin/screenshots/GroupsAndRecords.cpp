// The group editor (new; with the empty-group error), the group page inside the node picker
// (the page's own delays, the engine's delays in all four bands, the longest name at the
// narrowest width, deleted), the deletion's question, the upstream
// picker's refusal, and the records tab (300 requests, a search, unavailable, traffic, traffic
// stored under every kind of network, a reset that found no room on the disk, the reset
// question, the event log).
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "../../bench/ProfileFixture.h"
#include "../tests/FakePickerLatency.h"
#include "Editors/Group/GroupDetailView.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Editors/Group/GroupEditorView.h"
#include "Editors/Group/ViaPickerLogic.h"
#include "Editors/Group/ViaPickerView.h"
#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "Screens/Records/ActivityLogic.h"
#include "Screens/Records/ActivityView.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "Shell/Picker/NodePickerView.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "Tunnel/TrafficLedger.h"
#include "Tunnel/TrafficLedgerCoding.h"
#include "Tunnel/TrafficLedgerStore.h"
#include "Tunnel/VPNController.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/ProfileStore.h"
#include "screenshots/FakeTunnelController.h"
#include "screenshots/NoRoomPreferences.h"
#include "screenshots/ScreenshotRegistry.h"
#include "tests/support/WaitFor.h"

namespace tavorin {
// Hands the controller a statistics reply as its polling would.
class VPNControllerTestProbe {
   public:
    // Passes the bytes on unchanged, so a picture's report goes through the controller's own reply
    // handling and the screens learn of it the way they would learn of a real one.
    static void acceptStatsReply(VPNController& controller, const QByteArray& reply) {
        controller.acceptStatsReply(reply);
    }
};
}  // namespace tavorin

using namespace tavorin;
using screenshots::State;

namespace {

namespace fs = std::filesystem;

// The shared directory the pictures use: the one another screen already set up, else one of
// these pictures' own.
fs::path sharedDirectory() {
    // The lambda runs on the first call only. Later calls return the same path, even if the
    // override is changed in between.
    static const fs::path directory = [] {
        // Taking over a directory set up elsewhere also leaves the keychain and preferences as
        // they are. The in-memory ones below are installed only together with a directory made
        // here.
        if (SharedStorage::directoryOverride) return *SharedStorage::directoryOverride;
        const fs::path made =
            fs::temp_directory_path() / ("tavorin-groups-" + clientcore::Uuid::random().text());
        // Creates missing parents too. The permissions call then replaces the mode rather than
        // adding to it, so only the owner can read, write or enter the directory.
        fs::create_directories(made);
        fs::permissions(made, fs::perms::owner_all);
        // All three replacements are made before the function returns. World calls it from its
        // first member, so its controller, model and features are built on these stores.
        SharedStorage::directoryOverride = made;
        SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
        Preferences::setStandard(std::make_shared<InMemoryPreferences>());
        return made;
    }();
    return directory;
}

// A model, flags and controller over a fresh copy of a profile of `nodes` nodes (three
// subscriptions, three groups); all of it lives as long as the picture.
struct World : QObject {
    // The members, `shared` among them, are already initialised when this body runs. The fixture
    // is saved first because the model opens that file. The random file name gives each world its
    // own profile, so a group deleted or renamed in one picture stays unchanged in the others.
    explicit World(std::size_t nodes, bool subscriptions = true) {
        const fs::path path = shared / ("groups-" + clientcore::Uuid::random().text() + ".json");
        clientcore::ProfileStore(path).save(benchfixture::makeProfile(nodes, 3, 3));
        model = std::make_unique<AppModel>(path);
        // The flag is set before the features object is made from the flags. `flags` is also
        // declared before `features`, so it is destroyed after it.
        flags.setBoolean(preferencekeys::subscriptions, subscriptions);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin-screenshots"}));
    }
    // Throws std::out_of_range past the last group. The fixture asks for three groups, so 0 to 2
    // are valid here.
    const clientcore::ProxyGroup& group(std::size_t index) const {
        return model->snapshot().groups.at(index);
    }
    // Delivered once the screen is in view: coming into view re-evaluates the polling, which
    // clears the statistics of a tunnel that is not connected.
    void report(TunnelStatsReport stats) {
        // The report is encoded now and the bytes are moved into the callback, so the caller's
        // report may be gone when the timer fires. With the world as the timer's context, a world
        // destroyed within the 50 ms cancels the delivery.
        QTimer::singleShot(50, this, [this, reply = QByteArray::fromStdString(stats.encode())] {
            VPNControllerTestProbe::acceptStatsReply(tunnel.vpn, reply);
        });
    }

    // First: the controller's ledger reads the standard preferences when it is made.
    fs::path shared = sharedDirectory();
    screenshots::FakeTunnelController tunnel;
    InMemoryPreferences flags;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ClientFeatures> features;
    // Borrowed: the group page receives the owning pointer. Null until the page factory in
    // groupPage has run, and localDelays uses it without a check, so the page must be opened
    // first.
    testing::FakePickerLatency* latency = nullptr;
};

// Makes the world a child of the finished widget and returns the widget as a plain QWidget. Qt
// deletes the children only after the view's own destructor has run, so the model, features and
// controller are still there while the view is torn down. The size is a default that callers may
// change afterwards.
template <typename Widget>
std::unique_ptr<QWidget> owning(std::unique_ptr<Widget> widget, World* world) {
    world->setParent(widget.get());
    widget->resize(540, 640);
    return std::unique_ptr<QWidget>(widget.release());
}

// The editor gets no group, which makes it the form for a new one. When failing, the fields are
// filled as if typed and saved at once, so the refusal is already on the form when it is shown.
std::unique_ptr<QWidget> editor(bool failing) {
    auto* world = new World(60);
    auto sheet = std::make_unique<GroupEditorView>(*world->model, *world->features, std::nullopt);
    if (failing) {
        // The name must match the one the view gives its field. findChild returns null for an
        // unknown name, and the result is used without a check, here and in the other pictures.
        auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("groupName"));
        name->setText(QStringLiteral("香港精选"));
        // setText emits textChanged but not textEdited, which Qt reserves for typing. It is
        // emitted by hand so that slots waiting for the user's edits run as well.
        Q_EMIT name->textEdited(name->text());
        // Nothing ticked and no keyword match: the model refuses the empty group.
        auto* filter = sheet->findChild<QLineEdit*>(QStringLiteral("groupFilter"));
        filter->setText(QStringLiteral("不存在"));
        Q_EMIT filter->textEdited(filter->text());
        sheet->logic().save();
    }
    std::unique_ptr<QWidget> shown = owning(std::move(sheet), world);
    if (failing) shown->resize(540, 1060);  // down to the error line
    return shown;
}

// The picker showing the page of the profile's manual group; `prepare` sets the scene.
std::unique_ptr<QWidget> groupPage(
    const std::function<void(World&, const clientcore::ProxyGroup&)>& prepare) {
    // The steps depend on their order: the changed group is saved, the picker is built with the
    // page factory, the group is opened, and only then is the scene set. `prepare` therefore works
    // on a page that is already open, which is how the rename and the deletion reach it.
    auto* world = new World(60);
    // A changed copy of the second group. It keeps its id, and that id is what opens the page
    // below.
    clientcore::ProxyGroup shown = world->group(1);
    shown.kind = clientcore::GroupKind::select;
    shown.name = "手动 · 香港";
    test::waitFor(world->model->saveGroup(shown));
    NodePickerPages pages;
    // Called by the picker when a group's page is needed. Capturing the bare world pointer works
    // because the world becomes the picker's child and lives as long as it does.
    pages.groupPage = [world](const clientcore::Uuid& id, bool locked) -> QWidget* {
        auto latency = std::make_unique<testing::FakePickerLatency>();
        // The bare pointer is noted before the move below empties `latency`.
        world->latency = latency.get();
        return new GroupDetailView(*world->model, *world->features, world->tunnel.vpn, std::move(latency),
                                   world->tunnel.clock, id, locked);
    };
    // The picker gets a latency source of its own. Results that a scene puts into world->latency
    // reach the group page's source, not this one.
    auto picker = std::make_unique<NodePickerView>(*world->model, *world->features,
                                                   std::make_unique<testing::FakePickerLatency>(), false,
                                                   std::move(pages));
    picker->logic().openGroup(shown.id);
    prepare(*world, shown);
    return owning(std::move(picker), world);
}

// Gives up to eight members a result: 35 ms for the first, 106 for the second, 177 for the third,
// a failure for the fourth, then 319 up to 532 for the eighth. A ninth member is shown as still
// being tested, and later ones get no result. Smaller groups simply stop early.
void localDelays(World& world, const clientcore::ProxyGroup& group) {
    const auto members = world.model->snapshot().members(group);
    for (std::size_t i = 0; i < members.size() && i < 8; ++i)
        world.latency->set(members[i].id,
                           i == 3 ? NodeLatencyResult::failed()
                                  : NodeLatencyResult::ms(static_cast<std::int64_t>(35 + i * 71)));
    if (members.size() > 8) world.latency->set(members[8].id, NodeLatencyResult::testing());
}

// Selects the group in the model, then reports it as a running selector whose current choice is
// the third member. at(2) throws if the group has fewer than three members. Nothing is shown at
// once, because World::report delivers the reply later.
void liveDelays(World& world, const clientcore::ProxyGroup& group) {
    test::waitFor(world.model->selectGroup(group));
    const auto members = world.model->snapshot().members(group);
    TunnelStatsReport stats;
    stats.available = true;
    TunnelStatsReport::Group live{
        "proxy", "selector", clientcore::ConfigBuilder::nodeTag(members.at(2).id), {}};
    // Matched to the members by position, so the chosen third member has 142. The loop stops at
    // the shorter of the two lists: five members use five delays, and members past the eighth get
    // no item.
    const std::int32_t delays[] = {86, 0, 142, 260, 499, 730, 199, 500};
    for (std::size_t i = 0; i < members.size() && i < std::size(delays); ++i)
        live.items.push_back(
            {clientcore::ConfigBuilder::nodeTag(members[i].id), delays[i], clientcore::Timestamp{7e8}});
    stats.groups.push_back(std::move(live));
    world.report(std::move(stats));
}

// The current connection's totals in the pictures' reports.
constexpr std::int64_t connectionUplink = 18'400'000;
// Used both by requests() and by storeLedger(). The two must agree, since a higher total in the
// report than in the stored ledger would leave a difference to book.
constexpr std::int64_t connectionDownlink = 612'000'000;

// Builds `count` records that vary by index alone, so every run gives the same list. The hosts
// repeat every 7 records, network and rule every 5, the outbound every 3 and the closed state
// every 4. A combination thus returns only after 420 records, more than the 300 shown.
TunnelStatsReport requests(const World& world, std::size_t count) {
    TunnelStatsReport stats;
    stats.available = true;
    stats.uplinkRate = 48'200;
    stats.downlinkRate = 1'730'000;
    stats.uplinkTotal = connectionUplink;
    stats.downlinkTotal = connectionDownlink;
    const auto& nodes = world.model->snapshot().nodes;
    const char* hosts[] = {"www.example.com", "api.github.com",        "cdn.jsdelivr.net", "i.ytimg.com",
                           "203.0.113.40",    "update.googleapis.com", "mail.example.org"};
    const char* rules[] = {"DOMAIN-SUFFIX,example.com", "", "GEOIP,CN", "FINAL", "DOMAIN-KEYWORD,google"};
    for (std::size_t i = 0; i < count; ++i) {
        TunnelStatsReport::Connection record;
        record.id = "conn-" + std::to_string(i);
        record.host = std::string(hosts[i % std::size(hosts)]);
        if (i % 7 == 4) record.host = "a-very-long-subdomain-name-for-elision.edge." + record.host;
        record.network = i % 5 == 0 ? "udp" : "tcp";
        // Every third record names a node directly, with the tag the configuration builder gives
        // it: record 41 in a world of 40 nodes takes node 1. The profile must have at least one
        // node, or the remainder divides by zero.
        record.outbound = i % 3 == 0   ? "direct"
                          : i % 3 == 1 ? "proxy"
                                       : clientcore::ConfigBuilder::nodeTag(nodes[i % nodes.size()].id);
        record.rule = rules[i % std::size(rules)];
        // Both sizes grow with the index, so no two records are alike: record 0 has 1,200 up and
        // 40,000 down, record 299 has 281,363 and 15,621,787.
        record.uplink = static_cast<std::int64_t>(1'200 + i * 937);
        record.downlink = static_cast<std::int64_t>(40'000 + i * 52'113);
        record.createdAt = clientcore::Timestamp{7.3e8 + static_cast<double>(i) * 17};
        // One record in four is closed, 5 after its start, while the starts lie 17 apart. The
        // others keep closedAt unset and so stand for open connections.
        if (i % 4 == 1) record.closedAt = clientcore::Timestamp{7.3e8 + static_cast<double>(i) * 17 + 5};
        stats.connections.push_back(std::move(record));
    }
    return stats;
}

// The records tab on pane `pane`; with `count` records unless `connected` is false. Its
// traffic totals are the controller's, or kept over `ledgerPreferences` when given.
std::unique_ptr<ActivityView> records(World*& world, bool connected, ActivityLogic::Pane pane,
                                      std::size_t count = 300, Preferences* ledgerPreferences = nullptr) {
    // Handed back through the reference for callers that must move it to another parent. The view
    // owns it from setParent on, so nobody deletes it by hand.
    world = new World(40);
    // Only queued here and delivered by the timer, after the view below has been made. Without a
    // connection no report is sent at all.
    if (connected) world->report(requests(*world, count));
    // A ledger made here is a child of the world and is deleted with it, so the given preferences
    // must outlive the picture. Otherwise the controller's ledger is used, the one that books the
    // reports.
    TrafficLedger& ledger =
        ledgerPreferences ? *new TrafficLedger(*ledgerPreferences, world) : world->tunnel.vpn.ledger();
    auto view = std::make_unique<ActivityView>(*world->model, world->tunnel.vpn, ledger);
    view->logic().setSection(pane);
    // The same hand-over as in owning(), done here because callers still need the ActivityView
    // itself to reach its logic.
    world->setParent(view.get());
    view->resize(640, pane == ActivityLogic::Pane::traffic ? 1000 : 720);
    return view;
}

// What some weeks of use leave in the stored ledger, traffic booked while no network was known
// ("其他") included, for the controllers made after it. Its last totals are the reports': the
// pictures' reports book nothing more.
void storeLedger() {
    // Called for its effect: it puts the in-memory preferences in place if no directory was set up
    // yet. Without it the write at the end would go to whatever store was standard before, and the
    // next world would not find the figures.
    sharedDirectory();
    // Read once, so the day key and the start date come from the same moment. A stored day other
    // than the current one would not describe today's traffic.
    const auto now = std::chrono::system_clock::now();
    StoredTrafficLedger stored;
    stored.day = dayKey(now);
    stored.today = {{TrafficKind::wifi, {52'300'000, 1'460'000'000}},
                    {TrafficKind::cellular, {3'100'000, 96'400'000}},
                    {TrafficKind::other, {820'000, 14'600'000}}};
    stored.allTime = {{TrafficKind::wifi, {1'210'000'000, 38'700'000'000}},
                      {TrafficKind::cellular, {88'000'000, 2'950'000'000}},
                      {TrafficKind::other, {6'400'000, 171'000'000}}};
    stored.lastUplink = connectionUplink;
    stored.lastDownlink = connectionDownlink;
    // The clock's value is turned into seconds as a double, the form fromUnixSeconds is given, and
    // lies 23 days of 24 hours before now.
    stored.since = clientcore::Timestamp::fromUnixSeconds(
        std::chrono::duration<double>((now - std::chrono::days(23)).time_since_epoch()).count());
    Preferences::standard().setText(preferencekeys::trafficLedger, encodeTrafficLedger(stored));
}

// The entries hold functions, so building this list makes no world, no widget and no stored
// ledger. Each picture sets up its own when its function is called.
std::vector<State> states() {
    return {
        {"group-editor-new", "代理组编辑：新建（60 个节点、三个订阅）", [] { return editor(false); }},
        {"group-editor-error", "代理组编辑：成员为空时保存", [] { return editor(true); }},
        {"group-editor-keyboard-nodes", "代理组编辑：键盘在节点列表中下移 12 行，该行滚入视野并有焦点环",
         [] {
             auto shown = editor(false);
             QWidget* sheet = shown.get();
             // Runs once control is back in the event loop, since focus takes effect only in a
             // window that is shown and active. The sheet is the timer's context, so the bare
             // pointer is never used after the sheet is gone.
             QTimer::singleShot(0, sheet, [sheet] {
                 sheet->activateWindow();
                 // Qt sets this attribute itself when a Tab key press moves the focus. Here the
                 // focus is set in code, so the window has to be marked by hand for styles that
                 // draw the ring only for keyboard use.
                 sheet->setAttribute(Qt::WA_KeyboardFocusChange);
                 auto* nodes = sheet->findChild<QListView*>(QStringLiteral("groupNodes"));
                 nodes->setFocus(Qt::TabFocusReason);
                 for (int step = 0; step < 12; ++step) {
                     // sendEvent handles the key before it returns, so the event may live on the
                     // stack and each step starts from the row the last one reached.
                     QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                     QApplication::sendEvent(nodes, &down);
                 }
             });
             return shown;
         }},
        {"group-editor-keyboard", "代理组编辑：键盘移到第二个订阅并用空格勾选，开关有焦点环",
         [] {
             auto shown = editor(false);
             QWidget* sheet = shown.get();
             QTimer::singleShot(0, sheet, [sheet] {
                 sheet->activateWindow();
                 sheet->setAttribute(Qt::WA_KeyboardFocusChange);
                 auto* subscriptions = sheet->findChild<QListView*>(QStringLiteral("groupSubscriptions"));
                 subscriptions->setFocus(Qt::TabFocusReason);
                 // Row 1 is the second subscription. It is made current first because the space
                 // key acts on the current row.
                 subscriptions->setCurrentIndex(subscriptions->model()->index(1, 0));
                 QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                 QApplication::sendEvent(subscriptions, &space);
             });
             return shown;
         }},
        {"group-page-local", "代理组页：本机测速结果", [] { return groupPage(localDelays); }, 300},
        {"group-page-live", "代理组页：隧道运行中，内核延迟的四种颜色", [] { return groupPage(liveDelays); },
         300},
        {"group-page-long-name", "代理组页：460 宽，80 字的组名（以“…”结尾）",
         [] {
             auto picture = groupPage([](World& world, const clientcore::ProxyGroup& group) {
                 clientcore::ProxyGroup renamed = group;
                 // Each round adds four characters of three UTF-8 bytes, 12 bytes in all. The loop
                 // ends at 240 bytes, after 20 rounds, with exactly 80 characters.
                 renamed.name.clear();
                 while (renamed.name.size() < 80 * 3) renamed.name += "香港精选";
                 test::waitFor(world.model->saveGroup(renamed));
             });
             // Replaces the 540 by 640 that groupPage has already set.
             picture->resize(460, 640);
             return picture;
         },
         300},
        {"group-delete-question", "代理组编辑：删除确认（默认“取消”，“删除”为红色）",
         [] {
             auto* world = new World(12);
             // Passing an existing group opens the editor on it, and the deletion below needs
             // that.
             auto sheet = std::make_unique<GroupEditorView>(*world->model, *world->features, world->group(1));
             sheet->show();
             sheet->findChild<QPushButton*>(QStringLiteral("deleteGroup"))->click();
             std::unique_ptr<QWidget> question(sheet->deleteConfirmation());
             // Detached before the sheet is destroyed, because a sheet deletes its children and
             // would take the question with it. The sheet must still exist for the focus call
             // below, which asks it for the question.
             question->setParent(nullptr);
             // Taken out of its window it lost the focus it opens with.
             sheet->deleteConfirmation()->defaultButton()->setFocus();
             // The sheet is about to go, so the world moves to the widget that stays. It must not
             // belong to the sheet when that is reset.
             world->setParent(question.get());
             sheet.reset();
             return question;
         }},
        {"group-page-deleted", "代理组页：代理组已删除",
         [] {
             // Deletes the group while its page is open, so the page has to show that its group is
             // gone.
             return groupPage([](World& world, const clientcore::ProxyGroup& group) {
                 test::waitFor(world.model->deleteGroup(group.id));
             });
         },
         300},
        {"via-picker-error", "前置代理：会形成循环",
         [] {
             auto* world = new World(12);
             const auto nodes = world->model->snapshot().nodes;
             // Node 1 now goes through node 0. Choosing node 1 for node 0 below would close the
             // loop 0, 1, 0, so the choice is refused. Waiting for it means the error is there
             // before the picture is taken.
             test::waitFor(world->model->setVia(nodes[1].id, nodes[0].id));
             auto sheet = std::make_unique<ViaPickerView>(*world->model, nodes[0]);
             test::waitFor(sheet->logic().choose(nodes[1].id));
             return owning(std::move(sheet), world);
         }},
        {"via-picker-few", "前置代理：三个节点，说明和错误在列表下方",
         [] {
             // Three nodes and the subscriptions flag switched off keep the list short enough to
             // leave room below it. The refusal comes about as in the picture above.
             auto* world = new World(3, false);
             const auto nodes = world->model->snapshot().nodes;
             test::waitFor(world->model->setVia(nodes[1].id, nodes[0].id));
             auto sheet = std::make_unique<ViaPickerView>(*world->model, nodes[0]);
             test::waitFor(sheet->logic().choose(nodes[1].id));
             return owning(std::move(sheet), world);
         }},
        {"records-few", "记录：三条请求，说明在列表下方",
         [] {
             World* world = nullptr;
             return std::unique_ptr<QWidget>(
                 records(world, true, ActivityLogic::Pane::requests, 3).release());
         }},
        {"records-requests", "记录：300 条请求",
         [] {
             World* world = nullptr;
             return std::unique_ptr<QWidget>(records(world, true, ActivityLogic::Pane::requests).release());
         }},
        {"records-keyboard-panes", "记录：键盘移到“请求 / 流量 / 事件”，整条分段有焦点环",
         [] {
             World* world = nullptr;
             auto view = records(world, true, ActivityLogic::Pane::requests);
             QWidget* shown = view.get();
             QTimer::singleShot(0, shown, [shown] {
                 shown->activateWindow();
                 shown->setAttribute(Qt::WA_KeyboardFocusChange);
                 // The object name contains the Chinese word for the pane, so it has to be changed
                 // here whenever the view's name for that button changes.
                 auto* requests = shown->findChild<QPushButton*>(QStringLiteral("activityPane-请求"));
                 requests->setFocus(Qt::TabFocusReason);
             });
             return std::unique_ptr<QWidget>(view.release());
         }},
        {"records-search", "记录：搜索 “github”",
         [] {
             World* world = nullptr;
             auto view = records(world, true, ActivityLogic::Pane::requests);
             // The search is set before the delayed report arrives, so the records come into a
             // list that is already filtered. Among the hosts only api.github.com contains the
             // word, at every index with remainder 1 by 7: 43 of the 300.
             view->findChild<QLineEdit*>(QStringLiteral("requestSearch"))
                 ->setText(QStringLiteral(" github "));
             return std::unique_ptr<QWidget>(view.release());
         }},
        {"records-unavailable", "记录：未连接",
         [] {
             World* world = nullptr;
             return std::unique_ptr<QWidget>(records(world, false, ActivityLogic::Pane::requests).release());
         }},
        {"records-traffic", "记录：流量",
         [] {
             World* world = nullptr;
             return std::unique_ptr<QWidget>(records(world, true, ActivityLogic::Pane::traffic).release());
         }},
        {"records-traffic-networks", "记录：流量，三种网络都有累计（含“其他”）",
         [] {
             // Must come before records(): the controller's ledger reads the stored figures when
             // the world is made.
             storeLedger();
             World* world = nullptr;
             return std::unique_ptr<QWidget>(records(world, true, ActivityLogic::Pane::traffic).release());
         }},
        {"records-traffic-no-room", "记录：流量，磁盘已满时清零（统计未能保存，说明原因）",
         [] {
             // Static because the ledger built over it lives on with the picture after this
             // function has returned.
             static screenshots::NoRoomPreferences noRoom;
             World* world = nullptr;
             auto view = records(world, true, ActivityLogic::Pane::traffic, 300, &noRoom);
             // Resets the ledger directly, without the button and its question, and before the
             // queued report is delivered.
             view->logic().ledger().reset();
             return std::unique_ptr<QWidget>(view.release());
         }},
        {"records-reset", "记录：清零确认",
         [] {
             World* world = nullptr;
             auto view = records(world, true, ActivityLogic::Pane::traffic);
             view->show();
             view->findChild<QPushButton*>(QStringLiteral("resetTraffic"))->click();
             std::unique_ptr<QWidget> question(view->resetConfirmation());
             // Freed from the view for the same reason as the deletion's question: the view is
             // destroyed below and would delete it. The world then moves to the question before
             // the view goes.
             question->setParent(nullptr);
             // Taken out of its window it lost the focus it opens with.
             view->resetConfirmation()->defaultButton()->setFocus();
             world->setParent(question.get());
             view.reset();
             return question;
         }},
        {"records-events", "记录：事件",
         [] {
             for (const char* line :
                  {"已连接", "已保存代理组", "已更新前置代理", "切网后重建 SSL-VPN 会话", "已断开"})
                 SharedStorage::record(line);
             World* world = nullptr;
             auto view = records(world, false, ActivityLogic::Pane::events);
             // Reads the log after the lines above were recorded, so that they are in the list.
             view->logic().refreshLogs();
             return std::unique_ptr<QWidget>(view.release());
         }},
    };
}

TAVORIN_SCREENSHOTS(states);

}  // namespace
