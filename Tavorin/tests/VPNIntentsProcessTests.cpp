// The subcommands as the desktop runs them: the real executable, in a process of its own as
// the test's user (a throw-away home, its own bus and keyring: UserSessionFixture), against
// tavorin-tunneld on a socket of its own with the fake tunnel; standard output, standard error
// and the exit status. Also the installed launcher entry and its actions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "Tunnel/OnDemandSettings.h"
#include "clientcore/ProfileStore.h"
#include "support/SelectedNodeProfile.h"
#include "support/UserSessionFixture.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;

// An exit code of -1 means that the process did not end normally or in time. It matches neither
// the 0 nor the 1 that the checks below ask for.
struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Names the environment variable that carries the node's id to the child process. Its presence is
// also what makes the child's test run instead of skipping.
constexpr const char* secretChildFlag = "PELLUX_INTENTS_STORE_SECRET";

// Gives each test a session with a stored profile, a selected node and that node's secret.
// Preferences are left unwritten, so a test that needs the privacy notice accepted must write that
// itself.
class VPNIntentsProcessTest : public test::UserSessionFixture {
   protected:
    void SetUp() override {
        // Everything after this works inside the session's home. A fatal failure in a called
        // function only leaves that function, so the macro is needed to stop here as well.
        ASSERT_NO_FATAL_FAILURE(startUserSession(PELLUX_TUNNELD, PELLUX_FAKE_TUNNEL));
        shared = makeSharedDirectory(home / ".local/share");
        const clientcore::ProfileSnapshot profile = test::selectedShadowsocksProfile();
        // Must be set before storeSecret, which passes this node's id to the child.
        node = profile.nodes.front();
        saveProfile(profile);
        storeSecret();
    }

    // The test process writes the file but the subcommands run as the session's user, so the home
    // is handed over again after each save.
    void saveProfile(const clientcore::ProfileSnapshot& profile) {
        clientcore::ProfileStore::inDirectory(shared).save(profile);
        handHomeOver();
    }

    // Writes the user's preferences file, as the window would from its own process.
    void writePreferences(const std::function<void(Preferences&)>& write) {
        {
            // The inner block ends this object before the home is handed over, and sync comes
            // before that, so the file is complete by then.
            QSettingsPreferences preferences((home / ".config/tavorin/tavorin.conf").string());
            write(preferences);
            preferences.sync();
        }
        handHomeOver();
    }

    // This very test program, as the user, stores the node's secret where the subcommands read it.
    void storeSecret() {
        // The secret has to land in the session user's keyring, not in that of whoever runs the
        // tests, hence a child process instead of a direct call.
        QProcess child;
        startAsUser(child);
        QProcessEnvironment environment = userEnvironment();
        // Set only in the child's copy of the environment. In this process the variable stays as
        // it was, so the child's test skips in an ordinary run.
        environment.insert(secretChildFlag, QString::fromStdString(node.id.text()));
        child.setProcessEnvironment(environment);
        // Merged so that the failure message below shows the child's test output together with its
        // errors.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VPNIntentsSecretChild.*"});
        ASSERT_TRUE(child.waitForFinished(20000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }

    // Runs one subcommand to its end and returns what it printed. Each call is a new process, so
    // state carries over between calls only through files, the keyring and the tunnel service.
    CommandRun tavorin(const QString& command) {
        QProcess process;
        startAsUser(process);
        process.setProcessEnvironment(userEnvironment());
        process.start(PELLUX_TAVORIN, {command, QString::fromLatin1(LaunchArguments::uiTestingFlag),
                                       QString::fromLatin1(LaunchArguments::tunnelServiceSocketFlag),
                                       QString::fromStdString(socket)});
        CommandRun run;
        // The wait also fails when the program cannot be started. The second wait lets the killed
        // process end before its QProcess goes away, and the returned default makes the caller's
        // check fail too.
        if (!process.waitForFinished(30000)) {
            ADD_FAILURE() << "tavorin " << command.toStdString() << " did not end";
            process.kill();
            process.waitForFinished();
            return run;
        }
        // Qt defines the exit code only for a normal exit, so a crash is turned into -1 instead of
        // a number that might pass.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    fs::path shared;
    clientcore::NodeProfile node;
};

// Run only inside the child above: stores the secret as the subcommands (under UI testing) read it.
TEST(VPNIntentsSecretChild, storesTheNodeSecret) {
    const char* id = std::getenv(secretChildFlag);
    if (id == nullptr) GTEST_SKIP() << "runs in a child process as the subcommands' user";
    // The subcommands are started with this flag, so it must be in force before openShared for the
    // secret to go where they look for it.
    LaunchArguments::setOverride(LaunchArguments({"tavorin", std::string(LaunchArguments::uiTestingFlag)}));
    const auto uuid = clientcore::Uuid::parse(id);
    ASSERT_TRUE(uuid.has_value());
    Credentials::openShared()->saveSecret("node-secret", *uuid, SharedStorage::SecretKind::secret);
}

// Compares the entire output, so an extra line or a warning on standard error fails the test even
// when the answer is right.
void expectAnswer(const CommandRun& run, const std::string& line) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, line + "\n");
    EXPECT_EQ(run.err, "");
}

// The counterpart for refusals: the text goes to standard error alone, and standard output stays
// empty for scripts that read it.
void expectError(const CommandRun& run, const std::string& line) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
}

TEST_F(VPNIntentsProcessTest, beforeThePrivacyNoticeConnectAndToggleAreRefused) {
    const std::string firstRun = "请先打开 Pellux，阅读隐私说明并手动连接一次。";
    expectError(tavorin("connect"), firstRun);
    expectError(tavorin("toggle"), firstRun);
    // Disconnect is not held back by the notice. It finds nothing to stop and still counts as a
    // success.
    expectAnswer(tavorin("disconnect"), "VPN 没有连接");
    // None of the three commands may leave a configuration behind in the tunnel service.
    EXPECT_EQ(configuration(), nullptr);
}

TEST_F(VPNIntentsProcessTest, connectToggleAndDisconnectEachInTheirOwnProcess) {
    // Accepted by the window, another process: read fresh from the file.
    writePreferences(
        [](Preferences& preferences) { preferences.setInteger(preferencekeys::privacyVersion, 1); });
    expectAnswer(tavorin("connect"), "正在连接 VPN");
    // The answer says only that connecting has begun. Without this wait the next connect could
    // meet a tunnel that is not up yet and answer differently.
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    expectAnswer(tavorin("connect"), "VPN 已经连接");
    expectAnswer(tavorin("toggle"), "VPN 已断开");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::disconnected));
    expectAnswer(tavorin("disconnect"), "VPN 没有连接");
    // The second toggle starts from a stopped tunnel, so both of its directions are covered.
    expectAnswer(tavorin("toggle"), "正在连接 VPN");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    expectAnswer(tavorin("disconnect"), "VPN 已断开");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::disconnected));
}

TEST_F(VPNIntentsProcessTest, theSharedPreferencesReachTheConfigurationAndDisconnectPausesOnDemand) {
    writePreferences([](Preferences& preferences) {
        preferences.setInteger(preferencekeys::privacyVersion, 1);
        // Only the kill switch is set, and flushDNS is left out, so the saved configuration must
        // show true for the one and false for the other.
        preferences.setBoolean(preferencekeys::killSwitch, true);
        OnDemandSettings onDemand;
        onDemand.enabled = true;
        onDemand.save(preferences);
    });
    expectAnswer(tavorin("connect"), "正在连接 VPN");
    ASSERT_TRUE(tunnelReaches(TunnelStatus::connected));
    auto saved = configuration();
    // Stops before the pointer and the optional protocol are dereferenced below.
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
    // Loads the profile from SetUp and clears only its selection. With the notice accepted and the
    // node still stored, the missing selection is the one reason left to refuse.
    clientcore::ProfileSnapshot profile = clientcore::ProfileStore::inDirectory(shared).load();
    profile.selectedID.reset();
    saveProfile(profile);
    expectError(tavorin("connect"), "请先导入并选择节点。");
    EXPECT_EQ(configuration(), nullptr);
}

// Needs no session, tunnel service or stored profile, so it runs outside the fixture.
TEST(VPNIntentsHelpProcess, helpListsTheSubcommands) {
    QProcess process;
    process.start(PELLUX_TAVORIN, {"--help"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string out = process.readAllStandardOutput().toStdString();
    // The spaces between name and description are part of the match, so a change in the column
    // layout fails here too.
    for (const char* line : {"connect     连接 VPN", "disconnect  断开 VPN", "toggle      切换 VPN"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
}

// The installed launcher entry: three actions running the subcommands, their phrases as keywords,
// and the application's icon.
TEST(DesktopEntry, installsWithTheThreeActions) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Installs from the finished build tree into a temporary prefix, which is removed with its
    // object, so the machine's own launcher entries stay untouched.
    install.start("cmake", {"--install", PELLUX_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const fs::path entry =
        fs::path(prefix.path().toStdString()) / "share/applications/com.tavorin.client.desktop";
    ASSERT_TRUE(fs::exists(entry));
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    const std::string content = text.str();
    // The multi-line texts also fix the order: Name directly follows its group header, and Exec
    // directly follows Name. The path after Exec= is left open.
    for (const std::string& line :
         {std::string("Actions=connect;disconnect;toggle;"),
          std::string("[Desktop Action connect]\nName=连接 VPN\nExec="),
          std::string("[Desktop Action disconnect]\nName=断开 VPN\nExec="),
          std::string("[Desktop Action toggle]\nName=切换 VPN\nExec="),
          std::string(
              "Keywords=VPN;用 Pellux 连接 VPN;连接 Pellux;断开 Pellux;用 Pellux 断开 VPN;切换 Pellux;")})
        EXPECT_NE(content.find(line), std::string::npos) << line;
    // The newline ends the match, so each command line stops right after the subcommand, with no
    // further arguments.
    for (const char* command : {"connect", "disconnect", "toggle"})
        EXPECT_NE(content.find("tavorin " + std::string(command) + "\n"), std::string::npos) << command;
    // The icon it names, installed where desktops look it up.
    EXPECT_NE(content.find("\nIcon=com.tavorin.client\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(prefix.path().toStdString()) /
                           "share/icons/hicolor/scalable/apps/com.tavorin.client.svg"));
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {QString::fromStdString(entry.string())});
    // This is false as well when the validator is not installed, which is why the message names
    // the package.
    ASSERT_TRUE(validate.waitForFinished(10000)) << "desktop-file-validate (desktop-file-utils) is needed";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
}

}  // namespace
}  // namespace tavorin
