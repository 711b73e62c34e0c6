// The configuration tab (empty, with nodes, locked), the routing page (examples open, each
// kind of result line, the keyboard on its rules), the privacy notice and page (managed services off and on)
// and the about tab (subscriptions on and off).
#include <QCoreApplication>
#include <QEventLoop>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "Screens/About/AboutView.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"
#include "Screens/Configuration/RoutingSettingsView.h"
#include "Screens/Configuration/RulesView.h"
#include "Screens/Privacy/PrivacyDisclosureView.h"
#include "Screens/Privacy/PrivacySupportView.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/ManagedService.h"
#include "State/SharedStorage.h"
#include "Tunnel/VPNController.h"
#include "clientcore/Errors.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/RuleText.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using screenshots::State;

namespace {

namespace fs = std::filesystem;
using clientcore::NodeProfile;
using clientcore::ProxyKind;
using clientcore::Uuid;

// A rule-set download that answers at once, or fails as an unreachable server would.
AppModel::FetchOperation ruleSets(bool fails) {
    // The failure is thrown inside the coroutine, so it reaches the code that awaits the task, not
    // the code that calls the operation. The URL and the cancellation token are ignored: whatever
    // is asked for, the answer is the same three domains.
    return [fails](std::string, CancellationToken) -> QCoro::Task<QByteArray> {
        if (fails) throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::network);
        co_return QByteArray("ads.example\ntrack.example\nmetrics.example\n");
    };
}

// A profile in a directory of its own, its model, a controller over an in-process tunnel
// system, and feature flags from launch arguments; all of it lives as long as the picture.
struct World : QObject {
    explicit World(const clientcore::ProfileSnapshot& snapshot, std::vector<std::string> flags = {},
                   bool failingRuleSets = false) {
        // These three are process-wide, so the first World puts them in force and later ones share
        // them. The directory below is also process-wide but is replaced by each World, which is
        // why one picture's World has to be gone before the next is used.
        static const bool once = [] {
            SharedStorage::setKeychain(std::make_shared<InMemoryKeychain>());
            Preferences::setStandard(std::make_shared<InMemoryPreferences>());
            LaunchArguments::setOverride(LaunchArguments({"tavorin-screenshots"}));
            return true;
        }();
        (void)once;
        // The random part keeps a run apart from leftovers of an earlier one and from another run
        // at the same time.
        directory = fs::temp_directory_path() / ("tavorin-settings-shots-" + Uuid::random().text());
        fs::create_directories(directory);
        fs::permissions(directory, fs::perms::owner_all);
        SharedStorage::directoryOverride = directory;
        // The snapshot is written before the model is made on the same path, so the model has a
        // file to find there.
        clientcore::ProfileStore(directory / "profiles.json").save(snapshot);
        model = std::make_unique<AppModel>(directory / "profiles.json");
        // Set before any page can save, so that a rule-set download gets the canned answer instead
        // of going to the network.
        model->setRuleSetFetch(ruleSets(failingRuleSets));
        std::vector<std::string> arguments{"tavorin-screenshots", "--ui-testing"};
        // Extra flags follow the two fixed arguments: {"--managed-services"} gives
        // "tavorin-screenshots --ui-testing --managed-services".
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        features = std::make_unique<ClientFeatures>(preferences, LaunchArguments(arguments));
    }
    // This body runs before the members are destroyed, so the model still exists while its
    // directory goes. The error_code overload reports a failed removal without throwing, which a
    // destructor must not do.
    ~World() override {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    fs::path directory;
    InMemoryPreferences preferences;
    // The order of these members matters: the system refers to the clock and the controller's
    // environment points to both, so they must be built before the controller and outlive it.
    // Members are destroyed in reverse order, which gives exactly that; the preferences likewise
    // outlive the features that use them.
    FakeClock clock;
    FakeTunnelSystem system{clock};
    VPNController vpn{[this] {
        VPNController::Environment environment;
        environment.system = &system;
        environment.clock = &clock;
        environment.monitorsNetwork = false;
        return environment;
    }()};
    // Pointers, because both are made in the constructor body, once the directory exists and the
    // arguments are put together.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ClientFeatures> features;
};

// Hands the World to the widget as a QObject child and gives up the widget's exact type. Qt
// deletes children from the base class destructor, after the view's own destructor has run, so the
// view can still use the model and the controller while it is torn down. Until this call nothing
// owns the World.
template <typename Widget>
std::unique_ptr<QWidget> owned(std::unique_ptr<Widget> widget, World* world, QSize size = {540, 780}) {
    world->setParent(widget.get());
    widget->resize(size);
    return std::unique_ptr<QWidget>(widget.release());
}

// Fills the common fields, then what a kind needs besides: a method for Shadowsocks, options for
// Trojan, a user name for Fortinet. SOCKS and VMess nodes keep the defaults. The id is new on each
// call, so two nodes with equal names stay distinct.
NodeProfile node(std::string name, ProxyKind kind, std::string host, int port) {
    NodeProfile made;
    made.id = Uuid::random();
    made.name = std::move(name);
    made.kind = kind;
    made.host = std::move(host);
    made.port = port;
    if (kind == ProxyKind::shadowsocks) made.method = "aes-256-gcm";
    if (kind == ProxyKind::trojan) made.options = clientcore::ProtocolOptions(true);
    if (kind == ProxyKind::fortinet) made.username = "alice";
    return made;
}

clientcore::ProfileSnapshot withNodes() {
    clientcore::ProfileSnapshot snapshot;
    NodeProfile obfs = node("🇯🇵 东京 01", ProxyKind::shadowsocks, "tokyo.example.com", 8388);
    clientcore::ProtocolOptions options(false);
    options.plugin = clientcore::ShadowsocksPlugin("obfs-local", {{"obfs", "tls"}});
    // Must come before the list below is filled, since the list takes a copy of the node.
    obfs.options = options;
    snapshot.nodes = {obfs, node("香港 IPLC 02", ProxyKind::trojan, "hk.example.net", 443),
                      node("办公室", ProxyKind::fortinet, "vpn.example.com", 8443),
                      node("Frankfurt SOCKS", ProxyKind::socks, "203.0.113.9", 1080),
                      node("Seoul VMess", ProxyKind::vmess, "kr.example.org", 443)};
    // Ids are random, so the selection is read back from the list; it holds for this snapshot and
    // its copies, not for another call's result.
    snapshot.selectedID = snapshot.nodes.front().id;
    snapshot.settings.dnsServer = "https://dns.google/dns-query";
    // The encrypted DNS address above names its server by host, and this plain address goes with
    // it; the "routing-invalid" state takes it away.
    snapshot.settings.bootstrapDNS = "8.8.8.8";
    snapshot.settings.rules =
        clientcore::RuleText::parse(
            "DOMAIN-SUFFIX,example.org,PROXY\nGEOIP,LAN,DIRECT\nIP-CIDR,10.0.0.0/8,DIRECT")
            .rules;
    snapshot.settings.finalAction = clientcore::RuleAction::proxy;
    return snapshot;
}

// The widget returned is a RulesView underneath, and manyNodes() casts it back to one; wrapping
// the view in another widget here would break that cast.
std::unique_ptr<QWidget> tab(const clientcore::ProfileSnapshot& snapshot, bool locked) {
    auto* world = new World(snapshot);
    return owned(std::make_unique<RulesView>(*world->features, *world->model, world->vpn, locked), world,
                 {860, 780});
}

// Thirty nodes: the list is part of the page, which the arrows scrolled to the twelfth row.
std::unique_ptr<QWidget> manyNodes() {
    clientcore::ProfileSnapshot snapshot = withNodes();
    for (int more = 0; more < 25; ++more) {
        // Numbering goes on from the five nodes already there: the first one added is 6 and the
        // last, with more at 24, is 30.
        const std::string number = std::to_string(more + 6);
        snapshot.nodes.push_back(node(std::string("节点 ").append(number), ProxyKind::trojan,
                                      std::string("n").append(number).append(".example.net"), 443));
    }
    auto shown = tab(snapshot, false);
    auto* view = static_cast<RulesView*>(shown.get());
    // Runs once the event loop turns, which is after the tool has shown the window; here the view
    // is not yet on screen and could not be activated. With the view as context, the call is
    // dropped if the view goes first.
    QTimer::singleShot(0, view, [view] {
        QListView& list = view->connectionList();
        view->activateWindow();
        // Qt sets this attribute on a window when the keyboard moves the focus. Setting the focus
        // from code does not, so it is set by hand for looks that depend on it.
        view->setAttribute(Qt::WA_KeyboardFocusChange);
        list.setFocus(Qt::TabFocusReason);
        list.setCurrentIndex(list.model()->index(0, 0));
        // Moves one row at a time, as the arrow key would, instead of jumping. It ends on index
        // 12, the thirteenth of the thirty rows.
        for (int row = 1; row <= 12; ++row) list.setCurrentIndex(list.model()->index(row, 0));
    });
    return shown;
}

// The routing page at its default size with the examples open: a refused save's line below
// the fold comes into view.
std::unique_ptr<QWidget> routingRefusedAtDefaultSize() {
    auto* world = new World(withNodes());
    auto page = std::make_unique<RoutingSettingsView>(*world->model, false);
    RoutingSettingsView* shown = page.get();
    shown->logic().setShowingExamples(true);
    shown->logic().setRulesText("FOO,a.example,DIRECT");
    // The click waits until the page is shown at its size, because what is pictured is the page
    // scrolling to the refusal. FOO is not a rule kind, so the save is refused.
    QTimer::singleShot(0, shown, [shown] { shown->findChild<QPushButton*>("saveSettings")->click(); });
    return owned(std::move(page), world, {860, 780});
}

// The routing page after typing `rules` and saving (when given), its examples open or not.
std::unique_ptr<QWidget> routing(const clientcore::ProfileSnapshot& snapshot,
                                 std::optional<std::string> rules, bool examples = false,
                                 std::string dns = {}, bool failing = false) {
    auto* world = new World(snapshot, {}, failing);
    auto page = std::make_unique<RoutingSettingsView>(*world->model, false);
    RoutingSettingsLogic& logic = page->logic();
    logic.setShowingExamples(examples);
    // An empty string means "leave the DNS of the snapshot", so this parameter cannot be used to
    // clear the field.
    if (!dns.empty()) logic.setDNS(dns);
    // No value and an empty text differ: nullopt leaves the page as first opened, while "" empties
    // the rules and still saves.
    if (rules) {
        logic.setRulesText(*rules);
        // Starts the save without awaiting it, as this function is no coroutine. The loop below
        // then handles events until saving() turns false, so the page is returned with its result
        // line; the limit of 200 rounds ends the wait if events keep coming but the save does not
        // finish.
        QCoro::connect(logic.save(), page.get(), [] {});
        // The rules are read on a worker thread: wait for its answer rather than spin past it.
        for (int round = 0; round < 200 && logic.saving(); ++round)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return owned(std::move(page), world, {540, 900});
}

// The routing page with the keyboard's focus on its rules.
std::unique_ptr<QWidget> routingRulesByKeyboard() {
    auto shown = routing(withNodes(), std::nullopt);
    auto* rules = shown->findChild<QPlainTextEdit*>(QStringLiteral("rulesEditor"));
    // Put off until the window is shown, as in manyNodes(). The attribute goes on the window, not
    // on the editor, because that is where Qt keeps it.
    QTimer::singleShot(0, rules, [rules] {
        rules->window()->activateWindow();
        rules->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        rules->setFocus(Qt::TabFocusReason);
    });
    return shown;
}

std::unique_ptr<QWidget> notice(bool managed) {
    // Both arms spell out the vector type because the conditional operator needs a common type,
    // which bare braces do not have.
    auto* world =
        new World({}, managed ? std::vector<std::string>{"--managed-services"} : std::vector<std::string>{});
    return owned(
        std::make_unique<PrivacyDisclosureView>([] {}, *world->features, nullptr, world->preferences), world,
        {540, 780});
}

std::unique_ptr<QWidget> supportPage(bool managed) {
    // The public pages' host of a build with the managed service.
    ManagedService::originOverride = ManagedService::Override{"https://pellux.example", std::nullopt};
    auto* world =
        new World({}, managed ? std::vector<std::string>{"--managed-services"} : std::vector<std::string>{});
    auto page = owned(std::make_unique<PrivacySupportView>(*world->features), world, {540, 900});
    // The override is process-wide, so it is in force just while the World and the page are built
    // and is cleared before another state can see it.
    ManagedService::originOverride.reset();
    return page;
}

// Subscriptions need no argument to be on here; the flag is passed to turn them off, the reverse
// of "--managed-services" above.
std::unique_ptr<QWidget> about(bool subscriptions) {
    auto* world = new World(
        {}, subscriptions ? std::vector<std::string>{} : std::vector<std::string>{"--no-subscriptions"});
    return owned(std::make_unique<AboutView>(*world->features), world, {860, 1000});
}

// Called once, before main. The builders run much later, so those that need the locals below
// capture them by value; a reference would dangle by then.
std::vector<State> states() {
    const std::string ruleSet = "RULE-SET,https://rules.example.com/lists/ads.txt,REJECT";
    clientcore::ProfileSnapshot missing = withNodes();
    // The rules name a rule set that this profile has never downloaded, and the state opens the
    // page without saving, so nothing fetches it.
    missing.settings.rules = clientcore::RuleText::parse(ruleSet + "\nGEOIP,CN,DIRECT").rules;
    return {
        {"configuration-empty", "配置：还没有节点（订阅开启）", [] { return tab({}, false); }},
        {"configuration-nodes", "配置：五个节点（含插件与 SSL-VPN）", [] { return tab(withNodes(), false); }},
        {"configuration-locked", "配置：连接中，整页不可用", [] { return tab(withNodes(), true); }},
        {"configuration-many-nodes", "配置：三十个节点，一页滚动，键盘移到第 13 行",
         [] { return manyNodes(); }},
        {"routing-refused-default-size", "DNS 与分流规则：默认大小下保存被拒绝，提示行在视野内",
         [] { return routingRefusedAtDefaultSize(); }},
        {"routing-examples", "DNS 与分流规则：示例展开",
         [] { return routing(withNodes(), std::nullopt, true); }},
        {"routing-keyboard-rules", "DNS 与分流规则：键盘焦点在规则上（与单行字段相同的薄荷色边）",
         [] { return routingRulesByKeyboard(); }},
        {"routing-missing", "DNS 与分流规则：有规则集尚未下载",
         [missing] { return routing(missing, std::nullopt); }},
        {"routing-saved", "DNS 与分流规则：已保存",
         [] { return routing(withNodes(), "GEOIP,LAN,DIRECT\nFINAL,PROXY"); }},
        {"routing-downloaded", "DNS 与分流规则：下载规则集后保存",
         [ruleSet] { return routing(withNodes(), ruleSet); }},
        {"routing-download-failed", "DNS 与分流规则：规则集下载失败仍保存",
         [ruleSet] { return routing(withNodes(), ruleSet, false, {}, true); }},
        {"routing-rule-error", "DNS 与分流规则：规则第 3 行有误",
         [] { return routing(withNodes(), "MATCH,direct\n\nFINAL,proxy"); }},
        {"routing-long-value", "DNS 与分流规则：过长的匹配值只引用开头",
         [] {
             // The piece is 16 characters long, so the loop stops at exactly 4000 after 250
             // rounds; ".example" makes the value 4008.
             std::string value;
             while (value.size() < 4000) value += "ads-tracker-cdn-";
             return routing(withNodes(),
                            "DOMAIN,a.example,DIRECT\nDOMAIN-SUFFIX," + value + ".example,PROXY");
         }},
        {"routing-marked-value", "DNS 与分流规则：一个字母带两千个组合符的匹配值（一个字符，引用按字节截断）",
         [] {
             // Each combining mark takes two bytes in UTF-8, so the value is 1 + 2 × 2000 = 4001
             // bytes, yet it reads as a single character. Cutting by characters would not shorten
             // it.
             std::string value = "a";
             for (int mark = 0; mark < 2000; ++mark) value += "\xCC\x81";
             return routing(withNodes(), "DOMAIN,a.example,DIRECT\nDOMAIN," + value + ",PROXY");
         }},
        {"routing-invalid", "DNS 与分流规则：加密 DNS 缺少引导 DNS",
         [] {
             clientcore::ProfileSnapshot snapshot = withNodes();
             // The stored profile has a plain DNS server and so needs no bootstrap address. The
             // encrypted one is typed into the page afterwards, so it is the save that meets the
             // missing address. The rules are "" and not nullopt, because nullopt would skip the
             // save.
             snapshot.settings.bootstrapDNS.reset();
             snapshot.settings.dnsServer = "1.1.1.1";
             return routing(snapshot, "", false, "https://dns.google/dns-query");
         }},
        {"privacy-notice", "连接前的隐私说明：托管服务关闭", [] { return notice(false); }},
        {"privacy-notice-managed", "连接前的隐私说明：托管服务开启", [] { return notice(true); }},
        {"privacy-support", "隐私与支持：托管服务关闭", [] { return supportPage(false); }},
        {"privacy-support-managed", "隐私与支持：托管服务开启", [] { return supportPage(true); }},
        {"about-subscriptions", "我的：订阅功能开启", [] { return about(true); }},
        {"about-no-subscriptions", "我的：订阅功能关闭", [] { return about(false); }},
    };
}

// Defines a static object whose constructor calls states() during static initialisation. The
// unnamed namespace lets other screen files use the name states() as well.
TAVORIN_SCREENSHOTS(states);

}  // namespace
