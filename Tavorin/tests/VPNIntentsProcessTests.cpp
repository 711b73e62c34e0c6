// The subcommands as the desktop runs them: the real executable, in a process of its own with
// a throw-away home, against tavorin-tunneld (unprivileged, its own socket) and the fake
// tunnel; standard output, standard error and the exit status. Also the installed launcher
// entry and its actions. Needs the session's Secret Service (the test command starts one).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "Platform/TunnelServiceClient.h"
#include "State/SharedStorage.h"
#include "Tunnel/OnDemandSettings.h"
#include "clientcore/ProfileStore.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The application refuses to run as root: run as root, the test hands the subcommands to an
// unprivileged user, who then has a session bus and a keyring of its own.
constexpr uid_t unprivilegedUid = 65534;
constexpr const char* secretChildFlag = "PELLUX_INTENTS_STORE_SECRET";

bool runningAsRoot() { return ::geteuid() == 0; }

void startAsUser(QProcess& process) {
    if (!runningAsRoot()) return;
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedUid) != 0 || ::setuid(unprivilegedUid) != 0)
            ::_exit(90);
    });
}

class VPNIntentsProcessTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        root = fs::path(scratch.path().toStdString());
        ::chmod(root.c_str(), 0755);
        home = root / "home";
        userUid = runningAsRoot() ? unprivilegedUid : ::getuid();
        shared = home / ".local/share" / (".pellux-" + std::to_string(userUid));
        fs::create_directories(shared);
        ::chmod(shared.c_str(), 0700);
        fs::create_directories(root / "run");
        socket = (root / "run/tunneld.sock").string();

        node.id = clientcore::Uuid::random();
        node.name = "Tokyo";
        node.kind = clientcore::ProxyKind::shadowsocks;
        node.host = "203.0.113.7";
        node.port = 8388;
        node.method = "aes-256-gcm";
        clientcore::ProfileSnapshot profile;
        profile.nodes = {node};
        profile.selectedID = node.id;
        saveProfile(profile);

        startSession();
        storeSecret();

        daemon.setProcessChannelMode(QProcess::MergedChannels);
        daemon.start(PELLUX_TUNNELD, {"--socket", QString::fromStdString(socket), "--state-dir",
                                      QString::fromStdString((root / "state").string()), "--tunnel",
                                      PELLUX_FAKE_TUNNEL, "--stop-grace-ms", "200"});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }));
        // The service shows each user only its own configurations: this client connects as the
        // subcommands' user.
        const bool root = runningAsRoot();
        if (root) {
            ASSERT_EQ(::seteuid(unprivilegedUid), 0);
        }
        client = std::make_unique<TunnelServiceClient>(TunnelServiceOptions{socket, ::getuid()});
        const bool answers = test::waitFor(client->serviceAnswers());
        if (root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        ASSERT_TRUE(answers);
    }

    void TearDown() override {
        client.reset();
        daemon.terminate();
        daemon.waitForFinished(5000);
        keyring.terminate();
        keyring.waitForFinished(5000);
        bus.terminate();
        bus.waitForFinished(5000);
    }

    // Everything under the home belongs to the subcommands' user.
    void handHomeOver() const {
        if (!runningAsRoot()) return;
        for (const auto& entry : fs::recursive_directory_iterator(home))
            ASSERT_EQ(::lchown(entry.path().c_str(), unprivilegedUid, unprivilegedUid), 0);
        ASSERT_EQ(::chown(home.c_str(), unprivilegedUid, unprivilegedUid), 0);
    }

    void saveProfile(const clientcore::ProfileSnapshot& profile) {
        clientcore::ProfileStore::inDirectory(shared).save(profile);
        handHomeOver();
    }

    // Writes the user's preferences file, as the window would from its own process.
    void writePreferences(const std::function<void(Preferences&)>& write) {
        {
            QSettingsPreferences preferences((home / ".config/tavorin/tavorin.conf").string());
            write(preferences);
            preferences.sync();
        }
        handHomeOver();
    }

    QProcessEnvironment userEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home.string()));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
                                 "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        if (!busAddress.isEmpty()) environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        return environment;
    }

    // A session bus and an unlocked keyring of the user's own.
    void startSession() {
        handHomeOver();
        startAsUser(bus);
        bus.setProcessEnvironment(userEnvironment());
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }));
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        // In the foreground, so that it ends with the test (an empty password would prompt).
        startAsUser(keyring);
        keyring.setProcessEnvironment(userEnvironment());
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        ASSERT_TRUE(keyring.waitForStarted());
        keyring.write("any-non-empty");
        keyring.closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] {
            QProcess ask;
            startAsUser(ask);
            ask.setProcessEnvironment(userEnvironment());
            ask.start("dbus-send",
                      {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            ask.waitForFinished(5000);
            return ask.readAllStandardOutput().contains("boolean true");
        }));
    }

    // This very test program, as the user, stores the node's secret where the subcommands read it.
    void storeSecret() {
        QProcess child;
        startAsUser(child);
        QProcessEnvironment environment = userEnvironment();
        environment.insert(secretChildFlag, QString::fromStdString(node.id.text()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VPNIntentsSecretChild.*"});
        ASSERT_TRUE(child.waitForFinished(20000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }

    CommandRun tavorin(const QString& command) {
        QProcess process;
        startAsUser(process);
        process.setProcessEnvironment(userEnvironment());
        process.start(PELLUX_TAVORIN, {command, QString::fromLatin1(LaunchArguments::uiTestingFlag),
                                       QString::fromLatin1(LaunchArguments::tunnelServiceSocketFlag),
                                       QString::fromStdString(socket)});
        CommandRun run;
        if (!process.waitForFinished(30000)) {
            ADD_FAILURE() << "tavorin " << command.toStdString() << " did not end";
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    // The service's copy of the one configuration (absent while there is none).
    std::shared_ptr<TunnelConfiguration> configuration() {
        const auto list = test::waitFor(client->loadAll());
        return list.empty() ? nullptr : list.front();
    }

    bool tunnelReaches(TunnelStatus status) {
        return waitUntil([&] {
            const auto found = configuration();
            return found && found->connection().status() == status;
        });
    }

    QTemporaryDir scratch;
    fs::path root;
    fs::path home;
    fs::path shared;
    uid_t userUid = 0;
    std::string socket;
    clientcore::NodeProfile node;
    QProcess bus;
    QString busAddress;
    QProcess keyring;
    QProcess daemon;
    std::unique_ptr<TunnelServiceClient> client;
};

// Run only inside the child above: stores the secret as the subcommands (under UI testing) read it.
TEST(VPNIntentsSecretChild, storesTheNodeSecret) {
    const char* id = std::getenv(secretChildFlag);
    if (id == nullptr) GTEST_SKIP() << "runs in a child process as the subcommands' user";
    LaunchArguments::setOverride(LaunchArguments({"tavorin", std::string(LaunchArguments::uiTestingFlag)}));
    const auto uuid = clientcore::Uuid::parse(id);
    ASSERT_TRUE(uuid.has_value());
    SharedStorage::saveSecret("node-secret", *uuid, false);
}

void expectAnswer(const CommandRun& run, const std::string& line) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, line + "\n");
    EXPECT_EQ(run.err, "");
}

void expectError(const CommandRun& run, const std::string& line) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
}

TEST_F(VPNIntentsProcessTest, beforeThePrivacyNoticeConnectAndToggleAreRefused) {
    const std::string firstRun = "请先打开 Pellux，阅读隐私说明并手动连接一次。";
    expectError(tavorin("connect"), firstRun);
    expectError(tavorin("toggle"), firstRun);
    expectAnswer(tavorin("disconnect"), "VPN 没有连接");
    EXPECT_EQ(configuration(), nullptr);
}

TEST_F(VPNIntentsProcessTest, connectToggleAndDisconnectEachInTheirOwnProcess) {
    // Accepted by the window, another process: read fresh from the file.
    writePreferences(
        [](Preferences& preferences) { preferences.setInteger(preferencekeys::privacyVersion, 1); });
    expectAnswer(tavorin("connect"), "正在连接 VPN");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    expectAnswer(tavorin("connect"), "VPN 已经连接");
    expectAnswer(tavorin("toggle"), "VPN 已断开");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::disconnected));
    expectAnswer(tavorin("disconnect"), "VPN 没有连接");
    expectAnswer(tavorin("toggle"), "正在连接 VPN");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    expectAnswer(tavorin("disconnect"), "VPN 已断开");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::disconnected));
}

TEST_F(VPNIntentsProcessTest, theSharedPreferencesReachTheConfigurationAndDisconnectPausesOnDemand) {
    writePreferences([](Preferences& preferences) {
        preferences.setInteger(preferencekeys::privacyVersion, 1);
        preferences.setBoolean(preferencekeys::killSwitch, true);
        OnDemandSettings onDemand;
        onDemand.enabled = true;
        onDemand.save(preferences);
    });
    expectAnswer(tavorin("connect"), "正在连接 VPN");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    auto saved = configuration();
    ASSERT_TRUE(saved && saved->protocolConfiguration);
    EXPECT_TRUE(saved->isOnDemandEnabled);
    EXPECT_TRUE(saved->protocolConfiguration->includeAllNetworks);
    EXPECT_EQ(saved->protocolConfiguration->providerConfiguration.at("includeAllNetworks"), true);
    EXPECT_EQ(saved->protocolConfiguration->providerConfiguration.at("flushDNS"), false);

    // The on-demand save and the stop come after the answer: the process waits for both.
    expectAnswer(tavorin("disconnect"), "VPN 已断开");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::disconnected));
    EXPECT_FALSE(configuration()->isOnDemandEnabled);
    // The user's choice stays on; only the system configuration has it paused.
    EXPECT_TRUE(OnDemandSettings::load(QSettingsPreferences((home / ".config/tavorin/tavorin.conf").string()))
                    .enabled);
}

TEST_F(VPNIntentsProcessTest, nothingSelectedIsRefusedWithItsText) {
    writePreferences(
        [](Preferences& preferences) { preferences.setInteger(preferencekeys::privacyVersion, 1); });
    clientcore::ProfileSnapshot profile = clientcore::ProfileStore::inDirectory(shared).load();
    profile.selectedID.reset();
    saveProfile(profile);
    expectError(tavorin("connect"), "请先导入并选择节点。");
    EXPECT_EQ(configuration(), nullptr);
}

TEST(VPNIntentsHelpProcess, helpListsTheSubcommands) {
    QProcess process;
    process.start(PELLUX_TAVORIN, {"--help"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string out = process.readAllStandardOutput().toStdString();
    for (const char* line : {"connect     连接 VPN", "disconnect  断开 VPN", "toggle      切换 VPN"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
}

// The installed launcher entry: three actions running the subcommands, their phrases as keywords.
TEST(DesktopEntry, installsWithTheThreeActions) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("cmake", {"--install", PELLUX_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const fs::path entry =
        fs::path(prefix.path().toStdString()) / "share/applications/com.tavorin.client.desktop";
    ASSERT_TRUE(fs::exists(entry));
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    const std::string content = text.str();
    for (const std::string& line :
         {std::string("Actions=connect;disconnect;toggle;"),
          std::string("[Desktop Action connect]\nName=连接 VPN\nExec="),
          std::string("[Desktop Action disconnect]\nName=断开 VPN\nExec="),
          std::string("[Desktop Action toggle]\nName=切换 VPN\nExec="),
          std::string(
              "Keywords=VPN;用 Pellux 连接 VPN;连接 Pellux;断开 Pellux;用 Pellux 断开 VPN;切换 Pellux;")})
        EXPECT_NE(content.find(line), std::string::npos) << line;
    for (const char* command : {"connect", "disconnect", "toggle"})
        EXPECT_NE(content.find("tavorin " + std::string(command) + "\n"), std::string::npos) << command;
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {QString::fromStdString(entry.string())});
    ASSERT_TRUE(validate.waitForFinished(10000)) << "desktop-file-validate (desktop-file-utils) is needed";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
}

}  // namespace
}  // namespace tavorin
