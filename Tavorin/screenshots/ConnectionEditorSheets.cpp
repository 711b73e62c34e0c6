// The connection editor: a new connection of each kind, VLESS over WebSocket with the advanced
// settings open, an SSL-VPN pin waiting for the manual check, the error line, a node from a
// subscription, a pasted name cut at the field's bound; the saved-connection picker over 1,000
// nodes and with the keyboard on a row; the template picker without a personal subscription,
// loading, with two templates and with an error.
#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "../../bench/ProfileFixture.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/ConnectionEditorView.h"
#include "Editors/Connection/EnterpriseTemplatePickerLogic.h"
#include "Editors/Connection/EnterpriseTemplatePickerView.h"
#include "Editors/Connection/SavedConnectionPicker.h"
#include "Platform/Preferences.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "State/ConnectionTemplateClient.h"
#include "State/Credentials.h"
#include "State/ManagedService.h"
#include "State/SharedStorage.h"
#include "clientcore/CredentialReuse.h"
#include "clientcore/ProfileStore.h"
#include "screenshots/PictureScratch.h"
#include "screenshots/ScreenshotRegistry.h"

using namespace tavorin;
using clientcore::ProxyKind;
using screenshots::State;

namespace {

namespace fs = std::filesystem;

// A shared directory of these pictures' own and a managed service address for the personal
// subscriptions.
const fs::path& scratch() {
    // Built on the first call and kept until the process ends, so all the editor and template
    // pictures share one directory. The initializer also sets the service address, which means
    // that code relying on the address has to call scratch() first.
    static const screenshots::Scratch directory{[] {
        const fs::path made = screenshots::makeScratchStorage("tavorin-editor-shots-");
        ManagedService::originOverride = ManagedService::Override{"https://pellux.example", std::nullopt};
        return made;
    }()};
    return directory.path;
}

// Writes the snapshot to disk and lets the model open the file, so the save must come first. The
// file name has to differ from picture to picture, which is why callers put a random id in it; a
// shared name would let one picture overwrite another's profile.
AppModel* modelOver(QObject* owner, const clientcore::ProfileSnapshot& snapshot, const std::string& file) {
    const fs::path path = scratch() / "shared" / file;
    clientcore::ProfileStore(path).save(snapshot);
    auto* model = new AppModel(path);
    model->setParent(owner);
    return model;
}

clientcore::NodeProfile gatewayNode() {
    clientcore::NodeProfile node;
    // A new id on each call. A caller that needs the node both in a snapshot and in the editor
    // must make it once and use that one value in both places.
    node.id = clientcore::Uuid::random();
    node.name = "总部 SSL-VPN";
    node.kind = ProxyKind::fortinet;
    node.host = "vpn.example.com";
    node.port = 8443;
    node.username = "alice";
    node.enterprise = clientcore::EnterpriseOptions{"staff", std::nullopt, std::nullopt};
    return node;
}

// Opens the editor over a profile of its own. Without an existing node it edits a new connection;
// with one, the node should also be in the snapshot, as both callers that pass one arrange.
std::unique_ptr<ConnectionEditorView> editor(const clientcore::ProfileSnapshot& snapshot,
                                             std::optional<clientcore::NodeProfile> existing = std::nullopt) {
    // Holds the model and the feature flags while there is no view yet. The view needs both when
    // it is built, so they cannot be its children from the start; the host is handed to the view
    // afterwards and goes with it.
    auto* host = new QObject;
    AppModel* model = modelOver(host, snapshot, "editor-" + clientcore::Uuid::random().text() + ".json");
    auto view = std::make_unique<ConnectionEditorView>(
        *model, *screenshots::featuresWith(host, preferencekeys::managedServices), false,
        std::move(existing));
    host->setParent(view.get());
    view->resize(540, 760);
    return view;
}

// Starts from a small 12-node profile, picks the protocol and then fills in the host. No password,
// user or key is entered, so the form looks as it does early in a new connection.
std::unique_ptr<ConnectionEditorView> newOfKind(ProxyKind kind, const char* host) {
    auto view = editor(benchfixture::makeProfile(12, 1, 1));
    view->logic().changeProtocol(kind);
    view->logic().changeDraft([&](ConnectionDraft& draft) { draft.host = host; });
    return view;
}

// Tall enough to show the advanced rows below the basic ones.
void openAdvanced(ConnectionEditorView& view) {
    // Presses the button itself, so the rows open the same way as for a user. The height set next
    // replaces the editor's 760, and a picture that needs another size has to resize after this
    // call.
    view.findChild<QPushButton*>(QStringLiteral("connectionAdvanced"))->click();
    view.resize(540, 1150);
}

// The gateway node's editor, its advanced rows open, with a new key typed that waits for the
// user's own check.
std::unique_ptr<ConnectionEditorView> gatewayEditorWithNewPin() {
    // One node goes into both the snapshot and the editor, so the ids match and this counts as
    // editing a saved connection. The pin is typed into the draft afterwards, so it differs from
    // what was saved.
    const clientcore::NodeProfile node = gatewayNode();
    clientcore::ProfileSnapshot snapshot;
    snapshot.nodes = {node};
    auto view = editor(snapshot, node);
    view->logic().changeDraft(
        [](ConnectionDraft& draft) { draft.serverPin = "sha256:" + std::string(64, 'c'); });
    openAdvanced(*view);
    return view;
}

using Load = EnterpriseTemplatePickerLogic::Load;

// Fills the fields that both sample templates have. The gateway's extra ones, such as the group
// and the pin, are set by its caller.
clientcore::ConnectionTemplate sampleTemplate(std::int64_t id, std::string name, ProxyKind kind,
                                              std::string host, std::int64_t port) {
    clientcore::ConnectionTemplate made;
    made.id = id;
    made.name = std::move(name);
    made.kind = kind;
    made.host = std::move(host);
    made.port = port;
    return made;
}

// Builds the picker over one subscription, which is in the profile in either case; personal
// decides whether a secret address is stored for it. The load argument stands in for the request
// to the service, so each picture chooses its own result.
std::unique_ptr<QWidget> templates(bool personal, Load load) {
    // Called for its effects: the scratch storage and the service address must be in place before
    // the credentials are opened and the secret is saved.
    scratch();
    auto* host = new QObject;
    clientcore::ProfileSnapshot snapshot;
    clientcore::SubscriptionProfile subscription{clientcore::Uuid::random(), "我的 Pellux", {}, std::nullopt};
    // The stored address begins with the same origin that scratch() sets. Change one and the other
    // has to follow, or the subscription no longer belongs to the managed service.
    if (personal)
        Credentials::openShared()->saveSecret("https://pellux.example/s/" + std::string(64, 'a'),
                                              subscription.id, SharedStorage::SecretKind::secret);
    snapshot.subscriptions = {subscription};
    AppModel* model = modelOver(host, snapshot, "templates-" + clientcore::Uuid::random().text() + ".json");
    // The logic reads the subscriptions back from the model and uses the model's credentials, so
    // the secret has to be saved before this point.
    auto* logic = new EnterpriseTemplatePickerLogic(model->snapshot().subscriptions,
                                                    model->sharedCredentials(), nullptr, std::move(load));
    auto view = std::make_unique<EnterpriseTemplatePicker>(
        *model, [](const clientcore::ConnectionTemplate&) {}, nullptr, logic);
    host->setParent(view.get());
    view->resize(540, 640);
    return view;
}

std::vector<State> states() {
    std::vector<State> made;
    const std::vector<std::pair<ProxyKind, const char*>> kinds{
        {ProxyKind::shadowsocks, "ss.example.com"}, {ProxyKind::trojan, "trojan.example.com"},
        {ProxyKind::socks, "socks.example.com"},    {ProxyKind::vless, "vless.example.com"},
        {ProxyKind::vmess, "vmess.example.com"},    {ProxyKind::fortinet, "vpn.example.com:8443"}};
    // One picture for each row of the table, so a new kind needs just a row there. The name takes
    // the kind's raw value and the title its label.
    for (const auto& [kind, host] : kinds) {
        const std::string label(clientcore::ConnectionDefaults::label(kind));
        QString name = QStringLiteral("connection-editor-kind-") +
                       QString::fromLatin1(clientcore::rawValue(kind).data());
        // Copies both values, because the loop names refer to a local table that is gone by the
        // time the builder runs. The host pointer stays valid since it points to a string literal.
        made.push_back({name, QString::fromStdString("连接配置：新建 " + label),
                        [kind = kind, host = host] { return newOfKind(kind, host); }});
    }
    made.push_back({"connection-editor-vless-ws-advanced", "连接配置：VLESS 经 WebSocket，高级设置展开", [] {
                        auto view = editor(benchfixture::makeProfile(12, 1, 1));
                        view->logic().changeProtocol(ProxyKind::vless);
                        view->logic().changeDraft([](ConnectionDraft& draft) {
                            draft.host = "vless.example.com";
                            // The transport is chosen before its host is set, because a WebSocket
                            // host has meaning only for that transport.
                            draft.setTransport("ws");
                            draft.setWsHost("cdn.example.com");
                        });
                        openAdvanced(*view);
                        // Hands ownership to a pointer of the base type. Deleting through it is
                        // correct because QWidget's destructor is virtual.
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    made.push_back({"connection-editor-advanced-end",
                    "连接配置：默认大小下高级设置展开，滚到底部，最后一节下有留白", [] {
                        auto view = newOfKind(ProxyKind::vless, "vless.example.com");
                        openAdvanced(*view);
                        // openAdvanced left the editor 1150 high. Going back to 640 makes the rows
                        // longer than the view, so that there is something to scroll.
                        view->resize(540, 640);  // the sheet's default size
                        ConnectionEditorView* shown = view.get();
                        // The scroll range is known only after the layout has run, so the maximum
                        // is read inside the callback and not when the picture is built.
                        QTimer::singleShot(50, shown, [shown] {
                            QScrollBar* bar = shown->findChild<QScrollArea*>()->verticalScrollBar();
                            bar->setValue(bar->maximum());
                        });
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    // Controls reached by the keyboard: each shows the kit's focus look, whole.
    const auto keyboardOn = [](std::unique_ptr<ConnectionEditorView> view, const char* identifier) {
        auto* control = view->findChild<QWidget*>(QString::fromLatin1(identifier));
        // Releasing the unique_ptr does not move the widget, so the pointer stays good. As the
        // timer's context, the control also cancels the callback if it is destroyed first.
        QTimer::singleShot(100, control, [control] {
            control->window()->activateWindow();
            control->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            control->setFocus(Qt::TabFocusReason);
        });
        return std::unique_ptr<QWidget>(view.release());
    };
    made.push_back({"connection-editor-keyboard-advanced", "连接配置：键盘焦点在“高级设置”行上（焦点环完整）",
                    [keyboardOn] {
                        // keyboardOn is a local of states(), so each builder carries a copy of it.
                        return keyboardOn(newOfKind(ProxyKind::shadowsocks, "ss.example.com"),
                                          "connectionAdvanced");
                    }});
    made.push_back(
        {"connection-editor-custom-port", "连接配置：自定义端口，键盘焦点在端口字段上", [keyboardOn] {
             auto view = editor(benchfixture::makeProfile(12, 1, 1));
             view->logic().changeProtocol(ProxyKind::trojan);
             view->logic().changeDraft([](ConnectionDraft& draft) { draft.host = "trojan.example.com"; });
             // Choosing the custom entry comes before keyboardOn looks up the port field that the
             // entry is for.
             view->logic().choosePort(std::string(ConnectionEditorLogic::customPortValue));
             return keyboardOn(std::move(view), "connectionPort");
         }});
    made.push_back({"connection-editor-keyboard-host", "连接配置：键盘焦点在服务器字段上", [keyboardOn] {
                        return keyboardOn(newOfKind(ProxyKind::trojan, "trojan.example.com"),
                                          "connectionHost");
                    }});
    made.push_back({"connection-editor-gateway-manual-pin", "编辑连接：SSL-VPN 新公钥等待人工核对", [] {
                        auto view = gatewayEditorWithNewPin();
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    made.push_back({"connection-editor-refused-default-size",
                    "编辑连接：默认大小 540 × 640 下保存被拒绝，错误行在视野内", [] {
                        auto view = gatewayEditorWithNewPin();
                        // Set after the helper, which leaves the taller size for open advanced
                        // rows.
                        view->resize(540, 640);  // the sheet's default size
                        ConnectionEditorView* shown = view.get();
                        // A zero delay runs the click once the event loop turns, after the builder
                        // has returned. The next picture calls save() during the build instead,
                        // where the scrolling to the error line is not the point.
                        QTimer::singleShot(
                            0, shown, [shown] { shown->findChild<QPushButton*>("saveConnection")->click(); });
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    made.push_back({"connection-editor-error", "连接配置：保存被拒绝，错误行", [] {
                        auto view = editor(benchfixture::makeProfile(12, 1, 1));
                        view->logic().changeProtocol(ProxyKind::trojan);
                        view->logic().changeDraft(
                            [](ConnectionDraft& draft) { draft.host = "trojan.example.com"; });
                        // Only the protocol and the host have been filled in, and that incomplete
                        // draft is what the save refuses.
                        view->logic().save();
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    made.push_back({"connection-editor-subscription-node", "编辑连接：来自订阅的节点", [] {
                        const clientcore::ProfileSnapshot snapshot = benchfixture::makeProfile(30, 3, 1);
                        // The node is found through the subscription's own list, which proves that
                        // it belongs to one; picking a node by position would not. This relies on
                        // the fixture giving its first subscription at least one node that is also
                        // among the profile's nodes.
                        const clientcore::Uuid member = snapshot.subscriptions.front().nodeIDs.front();
                        const auto node = std::find_if(snapshot.nodes.begin(), snapshot.nodes.end(),
                                                       [&](const auto& n) { return n.id == member; });
                        return std::unique_ptr<QWidget>(editor(snapshot, *node).release());
                    }});
    made.push_back({"connection-saved-picker-1000", "复用已有配置：1,000 个节点", [] {
                        // The fixture's node list is a temporary, so its 1,000 nodes are moved
                        // into the shared list and not copied. The callback does nothing because
                        // no picture chooses a row.
                        auto view = std::make_unique<SavedConnectionPicker>(
                            std::make_shared<const std::vector<clientcore::NodeProfile>>(
                                benchfixture::makeProfile(1'000, 3, 1).nodes),
                            [](const clientcore::NodeProfile&) {});
                        view->resize(540, 640);
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    made.push_back(
        {"connection-saved-picker-keyboard", "复用已有配置：键盘在第二行，第一行名称 1,000 个字符", [] {
             std::vector<clientcore::NodeProfile> nodes = benchfixture::makeProfile(12, 1, 1).nodes;
             // A wide letter repeated 1,000 times overflows the row at any usual width, and the
             // view is made narrower than in the other picker picture, 460 instead of 540.
             nodes.front().name = std::string(1'000, 'W');
             auto view = std::make_unique<SavedConnectionPicker>(
                 std::make_shared<const std::vector<clientcore::NodeProfile>>(nodes),
                 [](const clientcore::NodeProfile&) {});
             view->resize(460, 640);
             QListView* list = &view->list();
             // Rows count from zero, so this is the second one. The current row is set at once,
             // while the focus waits 50 ms for the window.
             list->setCurrentIndex(list->model()->index(1, 0));
             QTimer::singleShot(50, list, [list] {
                 list->window()->setAttribute(Qt::WA_KeyboardFocusChange);
                 list->setFocus(Qt::TabFocusReason);
             });
             return std::unique_ptr<QWidget>(view.release());
         }});
    made.push_back({"connection-editor-name-cut", "连接配置：粘贴的名称超出上限，字段下方说明", [] {
                        auto view = editor(benchfixture::makeProfile(12, 1, 1));
                        // The advanced rows are opened before the name field is looked up and
                        // filled.
                        openAdvanced(*view);
                        auto* name = view->findChild<QLineEdit*>(QStringLiteral("connectionName"));
                        // Exactly as many characters as the field allows, which is what remains of
                        // a longer paste after Qt cuts it. Reading the bound from the field keeps
                        // the picture right if the bound changes.
                        name->setText(QString(name->maxLength(), QLatin1Char('n')));
                        // setText does not emit textEdited, so the signal is sent by hand for the
                        // handlers that react to typing.
                        Q_EMIT name->textEdited(name->text());
                        view->resize(540, 900);
                        return std::unique_ptr<QWidget>(view.release());
                    }});
    made.push_back({"connection-templates-no-subscription", "配置模板：尚无个人订阅",
                    [] { return templates(false, {}); }});
    made.push_back({"connection-templates-loading", "配置模板：正在读取", [] {
                        return templates(true,
                                         [](std::string, CancellationToken)
                                             -> QCoro::Task<std::vector<clientcore::ConnectionTemplate>> {
                                             // An hour is far longer than a picture takes, so the
                                             // picker stays in its loading state. The empty result
                                             // after it only completes the coroutine.
                                             co_await QCoro::sleepFor(std::chrono::hours(1));
                                             co_return {};
                                         });
                    }});
    made.push_back(
        {"connection-templates-two", "配置模板：两个模板", [] {
             return templates(
                 true,
                 [](std::string,
                    CancellationToken) -> QCoro::Task<std::vector<clientcore::ConnectionTemplate>> {
                     // The gateway carries a group, a pin and a test address, while the SOCKS5
                     // template has just the common fields, so the two rows show a full and a bare
                     // template.
                     auto gateway =
                         sampleTemplate(12, "总部 SSL-VPN", ProxyKind::fortinet, "vpn.example.com", 443);
                     gateway.authGroup = "staff";
                     gateway.serverPin = "sha256:" + std::string(64, 'd');
                     gateway.testURL = "https://intranet.example.com/health";
                     co_return std::vector{gateway, sampleTemplate(7, "研发 SOCKS5", ProxyKind::socks,
                                                                   "socks.example.com", 443)};
                 });
         }});
    made.push_back({"connection-templates-error", "配置模板：读取失败", [] {
                        return templates(
                            true,
                            [](std::string, CancellationToken)
                                -> QCoro::Task<std::vector<clientcore::ConnectionTemplate>> {
                                throw EnterpriseTemplateError(EnterpriseTemplateError::Case::network);
                                // Never reached, yet needed: it makes the lambda a coroutine.
                                // Without it the exception would leave the call itself instead of
                                // being kept in the task and raised where the task is awaited.
                                co_return {};
                            });
                    }});
    return made;
}

}  // namespace

TAVORIN_SCREENSHOTS(states);
