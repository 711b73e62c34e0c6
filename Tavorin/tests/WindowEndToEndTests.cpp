// The whole application once, as a user runs it: the real `tavorin` executable in a real X
// server (Xvfb) with a throw-away home, a real Secret Service, and tavorin-tunneld with the
// fake tunnel. The test drives the real windows from outside with real input (xdotool moves
// the pointer, clicks and types in the X server); it finds controls on the screen through the
// description the application writes under "--ui-testing" (Shell/WindowTreeDump.h). It
// imports two share links through the import sheet, sees a refused Save of the connection
// editor in view, picks the second in the node picker, connects with the orb (accepting the
// privacy notice), sees the connection verified with its traffic, disconnects and connects
// again from the tray menu (a StatusNotifierItem host on the user's bus stands for the
// desktop's panel), disconnects with the orb, closes the window and opens it again from the
// tray, closes it and launches the application a second time, which brings the first forward
// and ends, and quits from the tray. A picture of the screen at each step goes to
// end-to-end-screenshots/ in the build directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "Platform/LaunchArguments.h"
#include "Shell/Window/WindowTreeDump.h"
#include "State/SharedStorage.h"
#include "Wire/TunnelProcess.h"
#include "clientcore/support/Base64.h"
#include "clientcore/support/Json.h"
#include "support/StatusNotifierHost.h"
#include "support/UserSessionFixture.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
namespace json = clientcore::json;
using namespace std::chrono_literals;

// Bounds, not pauses: each wait ends as soon as the windows show what it waits for.
constexpr auto startLimit = 30s;
constexpr auto stepLimit = 15s;

// Something the application shows: a window, a widget or a row of an item view.
struct Shown {
    std::string name;
    std::string text;
    QRect rect;
    bool enabled = true;
    bool active = false;  // a window with the keyboard focus

    QPoint centre() const { return rect.center(); }
};

// One description of the windows as the application wrote it.
struct WindowTree {
    std::vector<Shown> windows;
    std::vector<Shown> widgets;
    std::vector<Shown> rows;  // name: the item view's

    static Shown shown(const json::Json& entry, const char* nameKey) {
        Shown item;
        item.name = entry.at(nameKey).get<std::string>();
        item.text = entry.value("text", "");
        item.enabled = entry.value("enabled", true);
        item.active = entry.value("active", false);
        item.rect = QRect(entry.at("x").get<int>(), entry.at("y").get<int>(), entry.at("width").get<int>(),
                          entry.at("height").get<int>());
        return item;
    }

    static WindowTree parse(const std::string& text) {
        const json::Json document = json::parse(text);
        WindowTree tree;
        for (const auto& entry : document.at("windows")) tree.windows.push_back(shown(entry, "name"));
        for (const auto& entry : document.at("widgets")) tree.widgets.push_back(shown(entry, "name"));
        for (const auto& entry : document.at("rows")) tree.rows.push_back(shown(entry, "view"));
        return tree;
    }

    static const Shown* find(const std::vector<Shown>& items, const std::string& name) {
        for (const Shown& item : items)
            if (item.name == name) return &item;
        return nullptr;
    }
    const Shown* window(const std::string& name) const { return find(windows, name); }
    const Shown* widget(const std::string& name) const { return find(widgets, name); }
    const Shown* row(const std::string& view, const std::string& text) const {
        for (const Shown& item : rows)
            if (item.name == view && item.text == text) return &item;
        return nullptr;
    }
    std::string text(const std::string& name) const {
        const Shown* found = widget(name);
        return found ? found->text : std::string();
    }
};

std::string linkOf(const std::string& method, const std::string& password, const std::string& host,
                   const std::string& name) {
    return "ss://" + clientcore::base64::encode(method + ":" + password) + "@" + host + ":8388#" + name;
}

class WindowEndToEndTest : public test::UserSessionFixture {
   protected:
    static constexpr const char* tokyoSecret = "tokyo-secret-3";
    static constexpr const char* osakaSecret = "osaka-secret-7";

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/setup installs xvfb and xdotool)";
        ASSERT_NO_FATAL_FAILURE(startUserSession(PELLUX_TUNNELD, PELLUX_FAKE_TUNNEL));
        pictures = fs::path(PELLUX_BUILD_DIR) / "end-to-end-screenshots";
        std::error_code ignored;
        fs::remove_all(pictures, ignored);
        fs::create_directories(pictures);
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_NO_FATAL_FAILURE(prepareHome());
        // The panel runs before the application, as on a desktop.
        trayHost = std::make_unique<test::StatusNotifierHost>(
            QDBusConnection::connectToBus(busAddress, QStringLiteral("tray-host")));
        ASSERT_TRUE(trayHost->start()) << "the tray host could not take its name on the user's bus";
        ASSERT_NO_FATAL_FAILURE(startApplication());
    }

    void TearDown() override {
        trayHost.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
        for (QProcess* process : {&application, &server}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        UserSessionFixture::TearDown();
    }

    // A server of its own on a free display; it names the display on its standard output.
    void startServer() {
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return server.canReadLine(); }, stepLimit))
            << "Xvfb named no display";
        display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();
    }

    // The UI-testing shared directory, made as the application accepts it, with the fake
    // tunnel's script: the check passes in 42 ms and the statistics show traffic.
    void prepareHome() {
        const fs::path parent = home / ".local/share" / SharedStorage::uiTestingDirectoryName;
        shared = makeSharedDirectory(parent);
        treeFile = parent / WindowTreeDump::fileName;
        std::ofstream(shared / "fake-tunnel.json")
            << R"({"replies": {"connectivity-v1": {"payload": "{\"stage\":\"ok\",\"delayMS\":42}"}},)"
            << R"( "stats": {"available": true, "uplinkRate": 2048, "downlinkRate": 8192, "uplinkTotal": 0,)"
            << R"( "downlinkTotal": 0, "connections": [], "groups": []}})";
        fs::create_directories(home / ".run");
        ::chmod((home / ".run").c_str(), 0700);
        handHomeOver();
    }

    // `launch` starts as the application does on the desktop, on the user's display and bus.
    void launch(QProcess& launch, const QString& log) {
        QProcessEnvironment environment = userEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / ".run").string()));
        startAsUser(launch);
        launch.setProcessEnvironment(environment);
        launch.setProcessChannelMode(QProcess::MergedChannels);
        launch.setStandardOutputFile(QString::fromStdString((root / log.toStdString()).string()));
        launch.start(PELLUX_TAVORIN, {QString::fromLatin1(LaunchArguments::uiTestingFlag),
                                      QString::fromLatin1(LaunchArguments::noSubscriptionsFlag),
                                      QString::fromLatin1(LaunchArguments::tunnelServiceSocketFlag),
                                      QString::fromStdString(socket)});
        ASSERT_TRUE(launch.waitForStarted());
    }
    void startApplication() { launch(application, QStringLiteral("tavorin.log")); }

    std::string applicationOutput() const {
        std::stringstream text;
        text << std::ifstream(root / "tavorin.log").rdbuf();
        return text.str();
    }

    // Waits until the windows show what `holds` asks for. Fails at once when the application
    // ends or shows its error alert, and after `limit` with a picture of the screen.
    bool waitForWindows(const std::string& what, const std::function<bool(const WindowTree&)>& holds,
                        std::chrono::milliseconds limit = stepLimit) {
        std::string failure;
        const bool held = test::waitUntil(
            [&] {
                if (application.state() == QProcess::NotRunning) {
                    failure = "the application ended:\n" + applicationOutput();
                    return true;
                }
                std::stringstream text;
                text << std::ifstream(treeFile).rdbuf();
                if (text.str().empty()) return false;
                const std::string document = text.str();
                for (const char* secret : {tokyoSecret, osakaSecret})
                    if (document.find(secret) != std::string::npos)
                        failure = "a secret in the window description";
                tree = WindowTree::parse(document);
                if (tree.window("errorAlert") != nullptr)
                    failure = "the error alert shows: " + tree.text("qt_msgbox_label");
                return !failure.empty() || holds(tree);
            },
            limit);
        if (held && failure.empty()) return true;
        shoot("failed-" + what);
        ADD_FAILURE() << "waiting for " << what << ": "
                      << (failure.empty() ? "not shown in time; see the failed picture" : failure);
        return false;
    }

    void xdotool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        tool.setProcessEnvironment(environment);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start("xdotool", arguments);
        ASSERT_TRUE(tool.waitForFinished(10000)) << "xdotool did not end";
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    }

    void click(QPoint point) {
        xdotool(
            {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    }
    void click(const std::string& widget) {
        const Shown* found = tree.widget(widget);
        ASSERT_NE(found, nullptr) << widget << " is not shown";
        ASSERT_TRUE(found->enabled) << widget << " is disabled";
        click(found->centre());
    }
    void type(const std::string& text) {
        xdotool({"type", "--delay", "1", "--", QString::fromStdString(text)});
    }

    // A part of the screen as the X server has it (empty when the server cannot be reached).
    QImage grab(std::optional<QRect> part = std::nullopt) const {
        QImage image;
        xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection) == 0) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const QRect rect = part.value_or(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
            xcb_get_image_reply_t* reply = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                              static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                              static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), ~0U),
                nullptr);
            if (reply != nullptr) {
                // Depth 24 comes as 32 bits a pixel, blue first.
                image = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), QImage::Format_RGB32)
                            .copy();
                std::free(reply);
            }
        }
        xcb_disconnect(connection);
        return image;
    }

    void shoot(const std::string& name) const {
        EXPECT_TRUE(grab().save(QString::fromStdString((pictures / (name + ".png")).string()))) << name;
    }

    // Closes the main window as a window manager's close button does: WM_DELETE_WINDOW, once
    // the window is the active one, as it is under the pointer that presses the button.
    void closeMainWindow() {
        ASSERT_TRUE(waitForWindows("the window active before closing", [](const WindowTree& shown) {
            const Shown* window = shown.window("mainWindow");
            return window != nullptr && window->active;
        }));
        ASSERT_NO_FATAL_FAILURE(sendClose("Pellux"));
    }
    void sendClose(const std::string& title) {
        QProcess search;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        search.setProcessEnvironment(environment);
        search.start("xdotool",
                     {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")});
        ASSERT_TRUE(search.waitForFinished(10000));
        const QStringList found =
            QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(found.size(), 1) << "windows titled " << title << ": " << found.join(' ').toStdString();
        xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        const auto atom = [&](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr);
            const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(reply);
            return value;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = found.front().toUInt();
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Checked, so the server has handled the request before the connection ends: the X server
        // drops what a client that has just hung up still has unread.
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char*>(&event)));
        EXPECT_EQ(error, nullptr) << "the X server refused the close request";
        std::free(error);
        xcb_disconnect(connection);
    }

    // The application's tray entry once its menu shows `label`.
    std::optional<test::StatusNotifierHost::MenuEntry> trayEntry(const std::string& label) {
        std::optional<test::StatusNotifierHost::MenuEntry> found;
        const bool shown = test::waitUntil(
            [&] {
                if (trayHost->items().empty()) return false;
                const auto menu = trayHost->openMenu(trayHost->items().front());
                for (const auto& entry : menu.value_or(std::vector<test::StatusNotifierHost::MenuEntry>{}))
                    if (entry.visible && entry.label.toStdString() == label) found = entry;
                return found.has_value();
            },
            stepLimit);
        if (!shown) ADD_FAILURE() << "the tray menu shows no " << label;
        return found;
    }
    void clickTray(const std::string& label) {
        const auto entry = trayEntry(label);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->enabled) << label << " is disabled";
        ASSERT_TRUE(trayHost->click(trayHost->items().front(), entry->id)) << label;
    }

    // The orb as drawn: lit is its disc filled with mint, off the glass disc over the dark
    // backdrop (its green stays low), and anything between is its change of look, which
    // takes a moment after the texts change. Looked at between the symbol and the disc's edge.
    enum class OrbLook { lit, off, between };
    OrbLook orbLook(const Shown& orb) const {
        const QImage pixel = grab(QRect(orb.centre() + QPoint(0, 45), QSize(1, 1)));
        if (pixel.isNull()) return OrbLook::between;
        const QColor colour = pixel.pixelColor(0, 0);
        const QColor mint(92, 242, 200);
        if (std::abs(colour.red() - mint.red()) < 24 && std::abs(colour.green() - mint.green()) < 24 &&
            std::abs(colour.blue() - mint.blue()) < 24)
            return OrbLook::lit;
        return colour.green() < 125 ? OrbLook::off : OrbLook::between;
    }
    bool orbBecomes(OrbLook look) {
        const Shown* orb = tree.widget("connectVPN");
        if (orb == nullptr) return false;
        const Shown shown = *orb;
        if (test::waitUntil([&] { return orbLook(shown) == look; }, stepLimit)) return true;
        shoot(look == OrbLook::lit ? "failed-orb-lit" : "failed-orb-off");
        return false;
    }

    // What the tunnel received so far: its start request and every provider message.
    json::Json recordedByTunnel() {
        const auto found = configuration();
        if (!found) return {};
        std::optional<QByteArray> reply;
        bool answered = false;
        found->connection().sendProviderMessage("fake:recorded", [&](std::optional<QByteArray> datum) {
            reply = std::move(datum);
            answered = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return answered; }, stepLimit));
        return reply ? json::parse(reply->toStdString()) : json::Json();
    }

    QProcess server;
    std::unique_ptr<test::StatusNotifierHost> trayHost;
    QString display;
    QProcess application;
    fs::path shared;
    fs::path treeFile;
    fs::path pictures;
    WindowTree tree;
};

TEST_F(WindowEndToEndTest, importPickConnectAndDisconnectThroughTheWindows) {
    // The empty home.
    ASSERT_TRUE(waitForWindows(
        "the empty home",
        [](const WindowTree& shown) { return shown.widget("emptyPrimaryAction") != nullptr; }, startLimit));
    EXPECT_EQ(tree.text("emptyTitle"), "还没有可用节点");
    EXPECT_EQ(tree.text("emptyPrimaryAction"), "导入节点");
    shoot("01-empty-home");

    // Two share links through the import sheet.
    ASSERT_NO_FATAL_FAILURE(click("emptyPrimaryAction"));
    ASSERT_TRUE(waitForWindows("the import sheet",
                               [](const WindowTree& shown) { return shown.widget("nodeURL") != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(click("nodeURL"));
    ASSERT_NO_FATAL_FAILURE(type(linkOf("aes-256-gcm", tokyoSecret, "203.0.113.7", "Tokyo")));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    ASSERT_NO_FATAL_FAILURE(type(linkOf("aes-256-gcm", osakaSecret, "203.0.113.8", "Osaka")));
    ASSERT_TRUE(waitForWindows("the import button enabled", [](const WindowTree& shown) {
        const Shown* save = shown.widget("saveNode");
        return save && save->enabled;
    }));
    shoot("02-import-sheet");
    ASSERT_NO_FATAL_FAILURE(click("saveNode"));
    ASSERT_TRUE(waitForWindows("the imported nodes on the home", [](const WindowTree& shown) {
        return shown.window("importNodes") == nullptr && shown.text("selectedNodeName") == "Tokyo";
    }));
    EXPECT_EQ(tree.text("connectionStatus"), "未连接");
    EXPECT_EQ(tree.text("connectionDetail"), "轻点按钮，连接当前节点");
    shoot("03-imported");

    // The editor at its default size: a refused Save shows its line in view, below the fold of
    // the form it was in.
    ASSERT_NO_FATAL_FAILURE(click("editCurrentNode"));
    ASSERT_TRUE(waitForWindows("the connection editor", [](const WindowTree& shown) {
        const Shown* editor = shown.window("connectionEditor");
        return editor && editor->active && shown.widget("connectionHost") != nullptr;
    }));
    EXPECT_EQ(tree.window("connectionEditor")->rect.size(), QSize(540, 640));
    ASSERT_NO_FATAL_FAILURE(click("connectionHost"));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "ctrl+a", "BackSpace"}));
    ASSERT_NO_FATAL_FAILURE(click("saveConnection"));
    ASSERT_TRUE(waitForWindows("the refusal in view", [](const WindowTree& shown) {
        const Shown* line = shown.widget("connectionError");
        const Shown* editor = shown.window("connectionEditor");
        return line && editor && !line->text.empty() && editor->rect.contains(line->rect) &&
               line->rect.height() >= 12;
    }));
    shoot("03a-editor-refused-save");
    ASSERT_NO_FATAL_FAILURE(click("cancelConnection"));
    ASSERT_TRUE(waitForWindows("the editor closed", [](const WindowTree& shown) {
        return shown.window("connectionEditor") == nullptr && shown.text("selectedNodeName") == "Tokyo";
    }));

    // The second node, picked in the node picker.
    ASSERT_NO_FATAL_FAILURE(click("selectNode"));
    ASSERT_TRUE(waitForWindows("the node picker with both nodes", [](const WindowTree& shown) {
        return shown.row("nodeList", "Tokyo") != nullptr && shown.row("nodeList", "Osaka") != nullptr;
    }));
    shoot("04-node-picker");
    const Shown osaka = *tree.row("nodeList", "Osaka");
    // The row's choice is everything left of its trailing buttons.
    ASSERT_NO_FATAL_FAILURE(click(QPoint(osaka.rect.left() + osaka.rect.width() / 3, osaka.centre().y())));
    ASSERT_TRUE(waitForWindows("the picked node on the home", [](const WindowTree& shown) {
        return shown.window("nodePicker") == nullptr && shown.text("selectedNodeName") == "Osaka";
    }));
    EXPECT_TRUE(orbBecomes(OrbLook::off));
    shoot("05-picked");

    // The orb: first the privacy notice, then the connection.
    ASSERT_NO_FATAL_FAILURE(click("connectVPN"));
    ASSERT_TRUE(waitForWindows("the privacy notice", [](const WindowTree& shown) {
        return shown.widget("acceptPrivacy") != nullptr;
    }));
    shoot("06-privacy-notice");
    ASSERT_NO_FATAL_FAILURE(click("acceptPrivacy"));
    ASSERT_TRUE(waitForWindows("the verified connection", [](const WindowTree& shown) {
        return shown.text("connectionStatus") == "已连接" && shown.text("latencyChip") == "42 ms" &&
               shown.widget("trafficSummary") != nullptr;
    }));
    EXPECT_EQ(tree.text("connectionDetail").rfind("上次检测", 0), 0u) << tree.text("connectionDetail");
    EXPECT_EQ(tree.text("selectedNodeName"), "Osaka");
    EXPECT_TRUE(orbBecomes(OrbLook::lit));
    shoot("07-connected");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    // The picked node's secret came from the keychain into the start request, and only its.
    const json::Json recorded = recordedByTunnel();
    ASSERT_TRUE(recorded.is_object());
    const auto start = wire::tunnelprocess::decodeStartRequest(recorded.at("start").get<std::string>());
    const std::string secrets = start.options.at("secrets");
    EXPECT_NE(secrets.find(osakaSecret), std::string::npos);
    EXPECT_EQ(secrets.find(tokyoSecret), std::string::npos);

    // The tray: the icon shows, its menu tells the status and disconnects.
    ASSERT_TRUE(test::waitUntil([&] { return !trayHost->items().empty(); }, stepLimit))
        << "no tray icon registered";
    EXPECT_EQ(trayHost->itemProperty(trayHost->items().front(), "Status").toString(), "Active");
    ASSERT_TRUE(trayEntry("已连接"));
    ASSERT_NO_FATAL_FAILURE(clickTray("断开连接"));
    ASSERT_TRUE(waitForWindows("disconnected from the tray", [](const WindowTree& shown) {
        return shown.text("connectionStatus") == "未连接" && shown.widget("trafficSummary") == nullptr;
    }));
    EXPECT_TRUE(tunnelReaches(TunnelStatus::disconnected));
    ASSERT_TRUE(trayEntry("未连接"));

    // Connected again from the tray, then the orb disconnects.
    ASSERT_NO_FATAL_FAILURE(clickTray("连接"));
    ASSERT_TRUE(waitForWindows("connected from the tray", [](const WindowTree& shown) {
        return shown.text("connectionStatus") == "已连接";
    }));
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    ASSERT_NO_FATAL_FAILURE(click("connectVPN"));
    ASSERT_TRUE(waitForWindows("the disconnected home", [](const WindowTree& shown) {
        return shown.text("connectionStatus") == "未连接" && shown.widget("trafficSummary") == nullptr;
    }));
    EXPECT_EQ(tree.text("connectionDetail"), "轻点按钮，连接当前节点");
    EXPECT_TRUE(orbBecomes(OrbLook::off));
    shoot("08-disconnected");
    EXPECT_TRUE(tunnelReaches(TunnelStatus::disconnected));

    // Closing the window leaves the application in the tray; "打开 Pellux" opens it again.
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    ASSERT_TRUE(waitForWindows(
        "the window closed", [](const WindowTree& shown) { return shown.window("mainWindow") == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(clickTray("打开 Pellux"));
    ASSERT_TRUE(waitForWindows("the window opened from the tray", [](const WindowTree& shown) {
        return shown.window("mainWindow") != nullptr && shown.text("selectedNodeName") == "Osaka";
    }));
    shoot("09-reopened-from-the-tray");

    // A second launch brings the running window forward and ends.
    ASSERT_NO_FATAL_FAILURE(closeMainWindow());
    ASSERT_TRUE(waitForWindows("the window closed again", [](const WindowTree& shown) {
        return shown.window("mainWindow") == nullptr;
    }));
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(launch(second, QStringLiteral("second-launch.log")));
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitForWindows("the window brought forward", [](const WindowTree& shown) {
        return shown.window("mainWindow") != nullptr;
    }));
    shoot("10-brought-forward");

    // "退出 Pellux" ends the application.
    ASSERT_NO_FATAL_FAILURE(clickTray("退出 Pellux"));
    ASSERT_TRUE(application.waitForFinished(static_cast<int>(std::chrono::milliseconds(stepLimit).count())));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
}

// The service's check says why no service answers, not only by its exit status.
TEST(TunnelServiceCheck, SaysWhyOnStandardError) {
    QProcess check;
    check.start(PELLUX_TUNNELD, {"--check", "--socket", "/nonexistent/tunneld.sock"});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 1);
    EXPECT_EQ(
        check.readAllStandardError().toStdString(),
        "tavorin-tunneld --check: no tunnel service answers on /nonexistent/tunneld.sock: No such file or "
        "directory\n");
}

}  // namespace
}  // namespace tavorin
