/*
 * Brings up, for one test, a session bus, an unlocked keyring and the tunnel service, then a
 * client connected to that service. The order matters: the bus prints the address that later user
 * processes find in their environment, and the client is made only once the service's socket
 * exists. When the tests run as root, the bus and keyring drop to the unprivileged uid while the
 * service keeps root. Status checks then poll the service through the client.
 */
#include "support/UserSessionFixture.h"

#include <grp.h>
#include <sys/stat.h>

#include <fstream>

namespace tavorin::test {

namespace fs = std::filesystem;

void UserSessionFixture::startAsUser(QProcess& process) {
    if (!runningAsRoot()) return;
    // Runs in the child between fork and exec, so the test process keeps its own ids. Groups and
    // gid are dropped first, because after setuid the child may no longer change them. A failed
    // step ends the child with code 90 instead of running the program as root.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedUid) != 0 || ::setuid(unprivilegedUid) != 0)
            ::_exit(90);
    });
}

void UserSessionFixture::startUserSession(const QString& tunneld, const QString& fakeTunnel) {
    ASSERT_TRUE(scratch.isValid());
    root = fs::path(scratch.path().toStdString());
    // The user reaches its home and the service's socket through here.
    ::chmod(root.c_str(), 0755);
    home = root / "home";
    fs::create_directories(home);
    userUid = runningAsRoot() ? unprivilegedUid : ::getuid();
    fs::create_directories(root / "run");
    socket = (root / "run/tunneld.sock").string();
    // A fatal assertion only returns from the helper it fails in; this macro makes the failure
    // stop here too, before the service starts without a bus or keyring.
    ASSERT_NO_FATAL_FAILURE(startBusAndKeyring());
    ASSERT_NO_FATAL_FAILURE(startService(tunneld, fakeTunnel));
}

// Stops things in the reverse of their starting order, so no process loses a service it still
// uses. A process that was never started is left alone by terminate and kill, so this also works
// after a setup that failed halfway.
void UserSessionFixture::TearDown() {
    client.reset();
    for (QProcess* process : {&daemon, &keyring, &bus}) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void UserSessionFixture::handHomeOver() const {
    if (!runningAsRoot()) return;
    // lchown changes a symbolic link itself, not the file it points to. The iterator does not
    // yield the home directory, which therefore gets its own chown below. Files that root adds
    // later need another call.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        ASSERT_EQ(::lchown(entry.path().c_str(), unprivilegedUid, unprivilegedUid), 0);
    ASSERT_EQ(::chown(home.c_str(), unprivilegedUid, unprivilegedUid), 0);
}

fs::path UserSessionFixture::makeSharedDirectory(const fs::path& parent) const {
    // With userUid 65534 the name is ".pellux-65534". The mode is set separately because
    // create_directories leaves it to the umask.
    const fs::path shared = parent / (".pellux-" + std::to_string(userUid));
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0700);
    return shared;
}

QProcessEnvironment UserSessionFixture::userEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    // Without these XDG variables, programs fall back to their defaults under the temporary HOME
    // rather than the real user's directories.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
                             "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    // Still empty while the bus itself is being started; set for the processes started after it.
    if (!busAddress.isEmpty()) environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    return environment;
}

void UserSessionFixture::startBusAndKeyring() {
    handHomeOver();
    startAsUser(bus);
    bus.setProcessEnvironment(userEnvironment());
    // The user's session bus; the tests, as root, may connect to it too (a tray host does).
    const fs::path config = root / "session-bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><include>/usr/share/dbus-1/session.conf</include>
<policy context="default"><allow user="root"/></policy></busconfig>)";
    // The address goes to standard output, where it is read below. Without forking, the daemon
    // stays the direct child that TearDown can stop.
    bus.start("dbus-daemon", {QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                              "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }));
    busAddress = QString::fromUtf8(bus.readLine()).trimmed();
    // In the foreground, so that it ends with the test (an empty password would prompt).
    startAsUser(keyring);
    keyring.setProcessEnvironment(userEnvironment());
    keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    ASSERT_TRUE(keyring.waitForStarted());
    // The daemon reads the password from standard input up to its end, so the channel has to be
    // closed for the unlock to go on.
    keyring.write("any-non-empty");
    keyring.closeWriteChannel();
    // A started process may not have claimed its bus name yet, so the bus is asked until the
    // Secret Service name has an owner. The limit is checked only between attempts.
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

void UserSessionFixture::startService(const QString& tunneld, const QString& fakeTunnel) {
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(tunneld, {"--socket", QString::fromStdString(socket), "--state-dir",
                           QString::fromStdString((root / "state").string()), "--tunnel", fakeTunnel,
                           "--stop-grace-ms", "200"});
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }));
    const bool asRoot = runningAsRoot();
    // A Unix socket reports the peer's effective uid as it was on connecting, so that uid is
    // lowered until the first answer has come. The real uid stays root, and getuid still returns
    // 0.
    if (asRoot) {
        ASSERT_EQ(::seteuid(unprivilegedUid), 0);
    }
    client = std::make_unique<TunnelServiceClient>(TunnelServiceOptions{socket, ::getuid()});
    // Kept in a variable and asserted only after root is restored: an assertion returning earlier
    // would leave the whole test program with the lowered uid.
    const bool answers = test::waitFor(client->serviceAnswers());
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ASSERT_TRUE(answers);
}

std::shared_ptr<TunnelConfiguration> UserSessionFixture::configuration() {
    const auto list = test::waitFor(client->loadAll());
    return list.empty() ? nullptr : list.front();
}

bool UserSessionFixture::tunnelReaches(TunnelStatus status) {
    // Loads the list anew on each round, so a configuration that does not exist yet counts as not
    // there yet, not as a failure.
    return waitUntil([&] {
        const auto found = configuration();
        return found && found->connection().status() == status;
    });
}

}  // namespace tavorin::test
