// The Secret Service keychain against a real service (the test command starts one), and
// against buses where it is missing, silent or locked, each in a child process with a bus
// of its own so that the shared keyring of the other suites is never touched; the items of the
// earlier form moving from a keyring on disk into the vault, across a killed process, and
// leaving it while the vault is used.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "FileBytes.h"
#include "Platform/PlatformLog.h"
#include "Platform/SecretServiceKeychain.h"
#include "Platform/WorkerJob.h"
#include "State/CredentialVault.h"
#include "State/SharedStorage.h"
#include "clientcore/support/Uuid.h"

extern char** environ;

namespace tavorin {
namespace {

namespace fs = std::filesystem;
using Status = Keychain::Status;
using Clock = std::chrono::steady_clock;

const Keychain::Page firstPage{"", 100};

// A service of its own per run, so parallel suites and earlier runs never meet these items.
KeychainItem freshItem(std::optional<std::string> accessGroup = std::nullopt) {
    return {"tavorin.tests-" + clientcore::Uuid::random().text(), clientcore::Uuid::random().text(),
            std::move(accessGroup)};
}

TEST(SecretServiceKeychain, storesReadsReplacesAndRemoves) {
    SecretServiceKeychain keychain;
    for (const std::string& secret :
         {std::string("pa:ss word"), std::string(), std::string("密码\0zero", 11)}) {
        SCOPED_TRACE(secret);
        const KeychainItem item = freshItem();
        EXPECT_EQ(keychain.get(item).status, Status::notFound);
        ASSERT_EQ(keychain.set(item, secret), Status::ok);
        const Keychain::ReadResult read = keychain.get(item);
        EXPECT_EQ(read.status, Status::ok);
        EXPECT_EQ(read.secret, secret);

        ASSERT_EQ(keychain.set(item, "second"), Status::ok);
        EXPECT_EQ(keychain.get(item).secret, "second");

        EXPECT_EQ(keychain.remove(item), Status::ok);
        EXPECT_EQ(keychain.get(item).status, Status::notFound);
        EXPECT_EQ(keychain.remove(item), Status::notFound);
    }
}

TEST(SecretServiceKeychain, keepsItemsApartByServiceAccountAndGroup) {
    SecretServiceKeychain keychain;
    const KeychainItem item = freshItem("group.one");
    KeychainItem otherAccount = item;
    otherAccount.account += ".plugin";
    KeychainItem otherService = item;
    otherService.service += ".other";
    KeychainItem otherGroup = item;
    otherGroup.accessGroup = "group.two";

    ASSERT_EQ(keychain.set(item, "mine"), Status::ok);
    for (const KeychainItem& other : {otherAccount, otherService, otherGroup}) {
        SCOPED_TRACE(other.service + " " + other.account + " " + other.accessGroup.value_or(""));
        EXPECT_EQ(keychain.get(other).status, Status::notFound);
        EXPECT_EQ(keychain.remove(other), Status::notFound);
    }
    EXPECT_EQ(keychain.get(item).secret, "mine");
    EXPECT_EQ(keychain.remove(item), Status::ok);
}

TEST(SecretServiceKeychain, listsEveryItemOfAServiceWithItsSecretInOneCall) {
    SecretServiceKeychain keychain;
    const std::string service = freshItem().service;
    EXPECT_EQ(keychain.list(service, firstPage).status, Status::ok);
    EXPECT_TRUE(keychain.list(service, firstPage).items.empty());

    const std::vector<std::pair<KeychainItem, std::string>> stored = {
        {{service, "A", std::nullopt}, "pa:ss"},
        {{service, "A.plugin", std::nullopt}, std::string("密\0钥", 7)},
        {{service, "B", "group.one"}, ""},
    };
    for (const auto& [item, secret] : stored) ASSERT_EQ(keychain.set(item, secret), Status::ok);
    const KeychainItem elsewhere = freshItem();
    ASSERT_EQ(keychain.set(elsewhere, "not listed"), Status::ok);

    Keychain::Listing listing = keychain.list(service, firstPage);
    ASSERT_EQ(listing.status, Status::ok);
    std::sort(listing.items.begin(), listing.items.end());
    EXPECT_EQ(listing.items, stored);
    for (const auto& [item, secret] : stored) EXPECT_EQ(keychain.remove(item), Status::ok);
    EXPECT_EQ(keychain.remove(elsewhere), Status::ok);
}

TEST(SecretServiceKeychain, answersACallFromTheOnlyWorker) {
    SecretServiceKeychain keychain;
    const KeychainItem item = freshItem();
    ASSERT_EQ(keychain.set(item, "from a worker"), Status::ok);
    // One thread in the pool, as on a one-CPU machine: the call needs no second one.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    const auto job = startOnWorker({platformLog, "a keychain read"}, [&] {
        return std::pair(keychain.get(item), keychain.list(item.service, firstPage).status);
    });
    const auto [read, listed] = job.take();
    pool.setMaxThreadCount(threads);
    EXPECT_EQ(read.status, Status::ok);
    EXPECT_EQ(read.secret, "from a worker");
    EXPECT_EQ(listed, Status::ok);
    EXPECT_EQ(keychain.remove(item), Status::ok);
}

// ---- Child processes: each gets its own session bus from dbus-run-session.

constexpr SecretServiceKeychain::Bounds childBounds{
    std::chrono::milliseconds(300), std::chrono::milliseconds(1500), std::chrono::milliseconds(1500),
    std::chrono::milliseconds(1500)};
// The call bound, the grace after cancelling, and slack for a loaded machine.
constexpr auto childCallLimit = std::chrono::milliseconds(2500);
constexpr const char* childFlag = "PELLUX_KEYCHAIN_CHILD";
constexpr int killedExitCode = 37;
// Where the children of one test keep what they share: the vault, the number of items.
constexpr const char* scratchVariable = "PELLUX_KEYCHAIN_SCRATCH";
constexpr const char* loginPassword = "the-login-password";
const std::string childService = "tavorin.tests";
const clientcore::Uuid storedId = *clientcore::Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// A daemon of the child's own whose login keyring is made with (or opened by) the password, as
// a desktop login does; the test's binary runs `filter` once the daemon holds its name (before,
// a call would start a second daemon by activation).
std::vector<std::string> unlockedAtStart(const std::string& filter) {
    const std::string script = std::string("eval \"$(printf '") + loginPassword +
                               "' | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null && "
                               "gdbus wait --session --timeout 30 org.freedesktop.secrets && exec \"$0\" "
                               "--gtest_filter=" +
                               filter;
    return {"dbus-run-session", "--", "sh", "-c", script, fs::read_symlink("/proc/self/exe").string()};
}

// The vault of the children, in the shared scratch directory.
CredentialVault::Place childPlace() {
    return {fs::path(std::getenv(scratchVariable)) / "test.vault",
            SharedStorage::detail::vaultKeyItem(childService)};
}

// Item `index` of the earlier form: a node's secret, every third one with a plugin secret too.
clientcore::Uuid earlierId(int index) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", index, index);
    return *clientcore::Uuid::parse(text);
}
std::string earlierSecret(int index, SharedStorage::SecretKind kind) {
    return (kind == SharedStorage::SecretKind::secret ? "secret-" : "plugin-") + std::to_string(index);
}
bool hasPlugin(int index) { return index % 3 == 0; }
int earlierCount() {
    const char* count = std::getenv("PELLUX_EARLIER_ITEMS");
    return count != nullptr ? std::atoi(count) : 1200;
}
std::size_t earlierItemCount() {
    const int count = earlierCount();
    return static_cast<std::size_t>(count + count / 3);
}
// How long the vault is used while the earlier items go; a few seconds unless asked for more.
std::chrono::seconds removalWindow() {
    const char* seconds = std::getenv("PELLUX_REMOVAL_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 4);
}

// A call of the daemon's own interface on a collection, with each of `passwords` as a secret of
// a plain session.
QDBusMessage guiltRiddenCall(const char* method, const QString& collection,
                             const std::vector<const char*>& passwords) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString root = QStringLiteral("/org/freedesktop/secrets");
    QDBusMessage open = QDBusMessage::createMethodCall(
        service, root, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return opened;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, root, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QString::fromUtf8(method));
    call << QVariant::fromValue(QDBusObjectPath(root + QStringLiteral("/collection/") + collection));
    for (const char* password : passwords) {
        QDBusArgument secret;
        secret.beginStructure();
        secret << opened.arguments()[1].value<QDBusObjectPath>() << QByteArray() << QByteArray(password)
               << QStringLiteral("text/plain");
        secret.endStructure();
        call << QVariant::fromValue(secret);
    }
    // Sealing a keyring of 13,000 items rewrites it: far longer than the usual time-out.
    return bus.call(call, QDBus::Block,
                    static_cast<int>(std::chrono::milliseconds(std::chrono::minutes(10)).count()));
}

// What a desktop does once the user typed the password: the daemon's own unlocking call.
bool unlockLogin(const char* password) {
    return guiltRiddenCall("UnlockWithMasterPassword", QStringLiteral("login"), {password}).type() ==
           QDBusMessage::ReplyMessage;
}

// The keyring of the earlier items as most users have it, sealed under a password: the daemon
// writes it anew in its other, encrypted form, locked until unlocked again.
bool sealEarlierKeyring() {
    const QString earlier = QStringLiteral("earlier");
    const auto answered = [](const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ReplyMessage;
    };
    return answered(guiltRiddenCall("ChangeWithMasterPassword", earlier, {"", loginPassword})) &&
           answered(guiltRiddenCall("UnlockWithMasterPassword", earlier, {loginPassword}));
}

struct ChildRun {
    int exitCode = -1;
    Clock::duration elapsed{};
};

ChildRun runChild(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment(extraEnvironment);
    environment.push_back(std::string(childFlag) + "=1");
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const bool replaced =
            std::any_of(extraEnvironment.begin(), extraEnvironment.end(), [&](const std::string& extra) {
                return variable.substr(0, variable.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
            });
        if (!replaced) environment.emplace_back(variable);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.elapsed = Clock::now() - start;
    return run;
}

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

class KeychainOutage : public ::testing::Test {
   protected:
    void SetUp() override {
        scratch = fs::temp_directory_path() / ("pellux-keychain-" + clientcore::Uuid::random().text());
        fs::create_directories(scratch / "home");
        fs::create_directories(scratch / "run");
        fs::permissions(scratch / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // A bus that knows no services but those in `serviceDirectory` (when given).
    fs::path writeBusConfig(const std::string& serviceDirectory) {
        const fs::path config = scratch / "bus.conf";
        std::ofstream(config)
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=)"
            << scratch.string() << "</listen>"
            << (serviceDirectory.empty() ? "" : "<servicedir>" + serviceDirectory + "</servicedir>")
            << R"(<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>)";
        return config;
    }

    std::vector<std::string> environment() const {
        return {"HOME=" + (scratch / "home").string(), "XDG_RUNTIME_DIR=" + (scratch / "run").string(),
                std::string(scratchVariable) + "=" + scratch.string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME="};
    }

    // A keyring on disk without a password, as the service keeps one: the earlier items of
    // earlierCount() nodes and an item of another form.
    void writeEarlierKeyring() {
        const fs::path directory = scratch / "home" / ".local" / "share" / "keyrings";
        fs::create_directories(directory);
        std::ofstream file(directory / "earlier.keyring");
        file << "[keyring]\ndisplay-name=earlier\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n";
        int number = 0;
        const auto add = [&](const KeychainItem& item, const std::string& secret) {
            ++number;
            file << "\n[" << number << "]\nitem-type=0\ndisplay-name=" << item.service << ' ' << item.account
                 << "\nsecret=" << secret << "\nmtime=0\nctime=0\n";
            std::vector<std::pair<std::string, std::string>> attributes = {
                {"xdg:schema", "tavorin.GenericPassword"},
                {"service", item.service},
                {"account", item.account}};
            if (item.accessGroup) attributes.emplace_back("accessGroup", *item.accessGroup);
            for (std::size_t a = 0; a < attributes.size(); ++a)
                file << "\n[" << number << ":attribute" << a << "]\nname=" << attributes[a].first
                     << "\ntype=string\nvalue=" << attributes[a].second << "\n";
        };
        using SharedStorage::SecretKind;
        for (int index = 1; index <= earlierCount(); ++index) {
            for (const SecretKind kind : {SecretKind::secret, SecretKind::pluginSecret}) {
                if (kind == SecretKind::pluginSecret && !hasPlugin(index)) continue;
                add(SharedStorage::detail::credentialItem(earlierId(index), kind, childService),
                    earlierSecret(index, kind));
            }
        }
        add({childService, "session", std::nullopt}, "not of the earlier form");
    }

    std::vector<fs::path> keptAside() const {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch))
            if (entry.path().filename().string().starts_with("test.vault.damaged-"))
                found.push_back(entry.path());
        return found;
    }

    fs::path scratch;
};

TEST_F(KeychainOutage, missingServiceFailsAtOnce) {
    const fs::path config = writeBusConfig("");
    const ChildRun run = runChild({"dbus-run-session", "--config-file=" + config.string(), "--", selfPath(),
                                   "--gtest_filter=KeychainChild.everyCallFailsWithinItsBound"},
                                  environment());
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(KeychainOutage, silentServiceFailsWithinTheBound) {
    // Activatable, but the started program never takes the name: calls would wait ~25 s.
    fs::create_directories(scratch / "services");
    std::ofstream(scratch / "services" / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 5\n";
    const fs::path config = writeBusConfig((scratch / "services").string());
    // gio leaks the half-made proxy of a Secret Service connection whose start is cancelled;
    // the sanitizer's leak check would end the child for memory that is not ours.
    std::vector<std::string> variables = environment();
    variables.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    const ChildRun run = runChild({"dbus-run-session", "--config-file=" + config.string(), "--", selfPath(),
                                   "--gtest_filter=KeychainChild.everyCallFailsWithinItsBound"},
                                  variables);
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(KeychainOutage, lockedCollectionFailsWithinTheBound) {
    // A keyring of its own, unlocked at start as the login keyring would be.
    const std::string script =
        "eval \"$(printf 'any-non-empty' | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null "
        "&& "
        "exec \"$0\" --gtest_filter=KeychainChild.lockedCollectionRefusesWithinItsBound";
    const ChildRun run = runChild({"dbus-run-session", "--", "sh", "-c", script, selfPath()}, environment());
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(KeychainOutage, aLoginKeyringLockedAtStartIsAnOutageUntilUnlocked) {
    ASSERT_EQ(runChild(unlockedAtStart("KeychainChild.storesAVault"), environment()).exitCode, 0);
    const std::string sealed = readFile(scratch / "test.vault");
    // Started by D-Bus activation on first use, as on a desktop that logs in by itself: the
    // login keyring stays locked, and its unlock prompt cannot be shown here.
    const ChildRun run = runChild(
        {"dbus-run-session", "--", selfPath(), "--gtest_filter=KeychainChild.lockedAtStartThenUnlocked"},
        environment());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch / "test.vault"), sealed);
    EXPECT_TRUE(keptAside().empty());
}

TEST_F(KeychainOutage, earlierItemsOnDiskMoveInAcrossAKilledProcess) {
    writeEarlierKeyring();
    // The first run is killed once two pages are in the vault on disk.
    EXPECT_EQ(runChild(unlockedAtStart("KeychainChild.movesEarlierItemsUntilKilled"), environment()).exitCode,
              killedExitCode);
    ASSERT_EQ(
        runChild(unlockedAtStart("KeychainChild.movesTheRestOfTheEarlierItems"), environment()).exitCode, 0);
}

// The earlier items of earlierCount() nodes go from the keyring on disk while the vault is used
// as the application uses it; the figures at 10,000 nodes (some minutes):
//   PELLUX_EARLIER_ITEMS=10000 PELLUX_REMOVAL_SECONDS=120 bash bench/run-earlier-removal
TEST_F(KeychainOutage, earlierItemsLeaveTheKeyringWhileTheVaultIsUsed) {
    writeEarlierKeyring();
    EXPECT_EQ(
        runChild(unlockedAtStart("KeychainChild.usesTheVaultWhileEarlierItemsGo"), environment()).exitCode,
        0);
}

// Forwards to a keychain, keeping how long each call took and how many failed; a test can wait
// for a number of removals.
class TimedKeychain final : public Keychain {
   public:
    enum class Kind { get, set, remove, list };
    struct Calls {
        std::vector<Clock::duration> took;
        int failed = 0;
    };

    explicit TimedKeychain(std::shared_ptr<Keychain> inner) : inner_(std::move(inner)) {}

    ReadResult get(const KeychainItem& item) override {
        return timed(Kind::get, [&] { return inner_->get(item); });
    }
    Status set(const KeychainItem& item, std::string_view secret) override {
        return timed(Kind::set, [&] { return inner_->set(item, secret); });
    }
    Status remove(const KeychainItem& item) override {
        return timed(Kind::remove, [&] { return inner_->remove(item); });
    }
    Listing list(std::string_view service, const Page& page) override {
        return timed(Kind::list, [&] { return inner_->list(service, page); });
    }

    Calls calls(Kind kind) {
        const std::lock_guard lock(mutex_);
        return calls_[static_cast<std::size_t>(kind)];
    }
    // False when the keychain has not been asked that many times within a minute.
    bool waitFor(Kind kind, std::size_t count) {
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, std::chrono::minutes(1),
                                [&] { return calls_[static_cast<std::size_t>(kind)].took.size() >= count; });
    }

   private:
    static Status statusOf(Status status) { return status; }
    static Status statusOf(const ReadResult& read) { return read.status; }
    static Status statusOf(const Listing& listing) { return listing.status; }

    template <typename Call>
    std::invoke_result_t<Call> timed(Kind kind, Call call) {
        const auto start = Clock::now();
        auto result = call();
        const auto took = Clock::now() - start;
        {
            const std::lock_guard lock(mutex_);
            Calls& calls = calls_[static_cast<std::size_t>(kind)];
            calls.took.push_back(took);
            if (statusOf(result) == Status::failed) ++calls.failed;
        }
        called_.notify_all();
        return result;
    }

    std::shared_ptr<Keychain> inner_;
    std::mutex mutex_;
    std::condition_variable called_;
    std::array<Calls, 4> calls_;
};

double secondsOf(Clock::duration took) { return std::chrono::duration<double>(took).count(); }

// "n, median m s, longest l s"
std::string spread(std::vector<Clock::duration> took) {
    if (took.empty()) return "none";
    std::sort(took.begin(), took.end());
    char text[96];
    std::snprintf(text, sizeof text, "%zu, median %.3f s, longest %.3f s", took.size(),
                  secondsOf(took[took.size() / 2]), secondsOf(took.back()));
    return text;
}

// Run only inside the child processes above.
class KeychainChild : public ::testing::Test {
   protected:
    void SetUp() override {
        if (std::getenv(childFlag) == nullptr) GTEST_SKIP() << "runs in a child process with its own bus";
    }

    template <typename Call>
    static auto timed(Call call) {
        const auto start = Clock::now();
        auto result = call();
        EXPECT_LT(Clock::now() - start, childCallLimit);
        return result;
    }
};

TEST_F(KeychainChild, everyCallFailsWithinItsBound) {
    SecretServiceKeychain keychain(childBounds);
    const KeychainItem item = freshItem();
    EXPECT_EQ(timed([&] { return keychain.get(item).status; }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.set(item, "secret"); }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.remove(item); }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.list(item.service, firstPage).status; }), Status::failed);
}

TEST_F(KeychainChild, lockedCollectionRefusesWithinItsBound) {
    SecretServiceKeychain keychain(childBounds);
    const KeychainItem item = freshItem();
    // Stored within the usual bounds: the service may still be starting on a loaded machine,
    // and only the calls after locking are under test.
    ASSERT_EQ(SecretServiceKeychain().set(item, "before locking"), Status::ok);
    ASSERT_EQ(
        std::system(
            "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
            "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
            ">/dev/null"),
        0);
    // Unlocking needs a prompt no one can answer here: the data never comes back.
    EXPECT_NE(timed([&] { return keychain.get(item).status; }), Status::ok);
    EXPECT_EQ(timed([&] { return keychain.set(item, "after locking"); }), Status::failed);
    // A locked item is never left out of a listing as if it were not there.
    EXPECT_EQ(timed([&] { return keychain.list(item.service, firstPage).status; }), Status::failed);
}

TEST_F(KeychainChild, storesAVault) {
    CredentialVault vault(childPlace(), std::make_shared<SecretServiceKeychain>());
    SharedStorage::CredentialChanges changes;
    changes.save("the node's secret", storedId, SharedStorage::SecretKind::secret);
    vault.apply(changes);
    ASSERT_EQ(SecretServiceKeychain().set({childService, "account", std::nullopt}, "token"), Status::ok);
}

TEST_F(KeychainChild, lockedAtStartThenUnlocked) {
    SecretServiceKeychain keychain(childBounds);
    const KeychainItem key = childPlace().keyItem;
    const KeychainItem absent{childService, "absent", std::nullopt};
    // Locked: never "not there", never an empty listing.
    EXPECT_EQ(timed([&] { return keychain.get(key).status; }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.get(absent).status; }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.remove(absent); }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.list(childService, firstPage).status; }), Status::failed);
    EXPECT_EQ(timed([&] { return keychain.set(absent, "x"); }), Status::failed);
    // The vault is out of reach, and stays as it is.
    const auto shared = std::make_shared<SecretServiceKeychain>(childBounds);
    {
        CredentialVault vault(childPlace(), shared);
        EXPECT_THROW(vault.read(storedId, SharedStorage::SecretKind::secret), StorageError);
    }

    ASSERT_TRUE(unlockLogin(loginPassword));
    EXPECT_EQ(keychain.get(absent).status, Status::notFound);
    EXPECT_EQ(keychain.get({childService, "account", std::nullopt}).secret, "token");
    const Keychain::Listing listing = keychain.list(childService, firstPage);
    ASSERT_EQ(listing.status, Status::ok);
    EXPECT_EQ(listing.items.size(), 2u);
    CredentialVault vault(childPlace(), shared);
    EXPECT_EQ(vault.read(storedId, SharedStorage::SecretKind::secret), "the node's secret");
}

TEST_F(KeychainChild, movesEarlierItemsUntilKilled) {
    int writes = 0;
    CredentialVault vault(childPlace(), std::make_shared<SecretServiceKeychain>(),
                          [&](const fs::path& file, std::string_view sealed) {
                              const std::error_code error = CredentialVault::writeDurably(file, sealed);
                              if (++writes == 2) std::_Exit(killedExitCode);
                              return error;
                          });
    while (vault.moveEarlierItems() == CredentialVault::EarlierStep::moved) {
    }
    ADD_FAILURE() << "the run was to end at the second write";
}

TEST_F(KeychainChild, movesTheRestOfTheEarlierItems) {
    using SharedStorage::SecretKind;
    const int count = earlierCount();
    std::vector<clientcore::Uuid> ids;
    for (int index = 1; index <= count; ++index) ids.push_back(earlierId(index));
    CredentialVault vault(childPlace(), std::make_shared<SecretServiceKeychain>());
    const auto start = Clock::now();
    const std::vector<CredentialVault::BothSecrets> secrets = vault.readBoth(ids);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("the rest of %d nodes' earlier items moved into the vault in %.2f s\n", count, seconds);
    ASSERT_EQ(secrets.size(), ids.size());
    int wrong = 0;
    for (int index = 1; index <= count; ++index) {
        const CredentialVault::BothSecrets& both = secrets[static_cast<std::size_t>(index - 1)];
        if (both.secret != earlierSecret(index, SecretKind::secret)) ++wrong;
        const auto plugin =
            hasPlugin(index) ? std::optional(earlierSecret(index, SecretKind::pluginSecret)) : std::nullopt;
        if (both.pluginSecret != plugin) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // A process started now finds them all in the vault.
    CredentialVault later(childPlace(), std::make_shared<SecretServiceKeychain>());
    EXPECT_EQ(later.read(ids.back(), SecretKind::secret), earlierSecret(count, SecretKind::secret));
}

// What the application makes of the vault while the earlier items go: every half second a
// start of its own (whose first read asks the keychain for the key), a read and a save. None of
// them may fail. Then the vault that removes them goes away, stopping after the removal it is
// on, and the next start finds every secret in the vault and removes the rest.
TEST_F(KeychainChild, usesTheVaultWhileEarlierItemsGo) {
    using SharedStorage::SecretKind;
    using Kind = TimedKeychain::Kind;
    const int count = earlierCount();
    const std::size_t items = earlierItemCount();
    if (std::getenv("PELLUX_EARLIER_KEYRING_SEALED") != nullptr) {
        const auto sealStart = Clock::now();
        ASSERT_TRUE(sealEarlierKeyring());
        std::printf("the keyring sealed under a password in %.1f s\n", secondsOf(Clock::now() - sealStart));
    }
    const auto real = std::make_shared<SecretServiceKeychain>();
    const auto removing = std::make_shared<TimedKeychain>(real);
    auto remover = std::make_unique<CredentialVault>(childPlace(), removing);
    const auto moveStart = Clock::now();
    CredentialVault::EarlierStep step = CredentialVault::EarlierStep::moved;
    while (step == CredentialVault::EarlierStep::moved) step = remover->moveEarlierItems();
    ASSERT_EQ(step, CredentialVault::EarlierStep::finished);
    std::printf("%zu earlier items of %d nodes moved into the vault in %.1f s\n", items, count,
                secondsOf(Clock::now() - moveStart));

    const auto using_ = std::make_shared<TimedKeychain>(real);
    std::vector<Clock::duration> opens;
    std::vector<Clock::duration> saves;
    int failures = 0;
    const auto windowStart = Clock::now();
    const auto windowEnd = windowStart + removalWindow();
    for (auto next = windowStart; Clock::now() < windowEnd;
         next = std::max(next + std::chrono::milliseconds(500), Clock::now())) {
        if (removing->calls(Kind::remove).took.size() >= items) break;
        std::this_thread::sleep_until(next);
        const int index = 1 + static_cast<int>(opens.size()) % count;
        const auto start = Clock::now();
        try {
            CredentialVault opened(childPlace(), using_);
            if (opened.read(earlierId(index), SecretKind::secret) != earlierSecret(index, SecretKind::secret))
                ++failures;
            opens.push_back(Clock::now() - start);
            SharedStorage::CredentialChanges changes;
            changes.save("saved " + std::to_string(opens.size()), storedId, SecretKind::secret);
            const auto saveStart = Clock::now();
            opened.apply(changes);
            saves.push_back(Clock::now() - saveStart);
        } catch (const StorageError& error) {
            std::printf("an open of the vault failed: %s\n", error.what());
            ++failures;
        }
        const std::vector<Clock::duration> gets = using_->calls(Kind::get).took;
        std::printf("%6.1f s: open, read and save %.3f s (the key's get %.3f s), %zu removed\n",
                    secondsOf(start - windowStart), secondsOf(Clock::now() - start),
                    gets.empty() ? 0.0 : secondsOf(gets.back()), removing->calls(Kind::remove).took.size());
        std::fflush(stdout);
    }
    const double window = secondsOf(Clock::now() - windowStart);
    const TimedKeychain::Calls removed = removing->calls(Kind::remove);
    const std::size_t removedInWindow = removed.took.size();
    const double perMinute = static_cast<double>(removedInWindow) * 60 / window;
    std::printf(
        "in %.1f s of removing: %zu removals (%.0f a minute, all %zu would take %.1f min), "
        "%d failed; each: %s; asked for again: %s\n",
        window, removedInWindow, perMinute, items, static_cast<double>(items) / perMinute, removed.failed,
        spread(removed.took).c_str(), spread(removing->calls(Kind::get).took).c_str());
    std::printf(
        "meanwhile: the key's get %s; listing a page %s; open and read %s; save %s; "
        "%d failed\n",
        spread(using_->calls(Kind::get).took).c_str(), spread(using_->calls(Kind::list).took).c_str(),
        spread(opens).c_str(), spread(saves).c_str(), failures);
    EXPECT_EQ(failures, 0);
    for (const Kind kind : {Kind::get, Kind::set, Kind::list}) EXPECT_EQ(using_->calls(kind).failed, 0);
    EXPECT_EQ(removed.failed, 0);
    EXPECT_GT(removedInWindow, 0u);
    EXPECT_FALSE(opens.empty());

    // Going away, it stops after the removal it is on.
    const auto stopStart = Clock::now();
    remover.reset();
    const Clock::duration stopping = Clock::now() - stopStart;
    const std::size_t removedAtStop = removing->calls(Kind::remove).took.size();
    std::printf("the vault went away in %.3f s, %zu items left\n", secondsOf(stopping),
                items - removedAtStop);
    EXPECT_LT(stopping, SecretServiceKeychain::Bounds{}.call + std::chrono::seconds(1));
    if (removedAtStop >= items) return;

    // The next start moves what is left in again (the vault holds it already), loses nothing
    // and goes on removing.
    const auto next = std::make_shared<TimedKeychain>(real);
    CredentialVault started(childPlace(), next);
    step = CredentialVault::EarlierStep::moved;
    while (step == CredentialVault::EarlierStep::moved) step = started.moveEarlierItems();
    ASSERT_EQ(step, CredentialVault::EarlierStep::finished);
    std::vector<clientcore::Uuid> ids;
    for (int index = 1; index <= count; ++index) ids.push_back(earlierId(index));
    const std::vector<CredentialVault::BothSecrets> secrets = started.readBoth(ids);
    int wrong = 0;
    for (int index = 1; index <= count; ++index) {
        const CredentialVault::BothSecrets& both = secrets[static_cast<std::size_t>(index - 1)];
        const auto plugin =
            hasPlugin(index) ? std::optional(earlierSecret(index, SecretKind::pluginSecret)) : std::nullopt;
        if (both.secret != earlierSecret(index, SecretKind::secret) || both.pluginSecret != plugin) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(next->waitFor(Kind::remove, 1));
}

}  // namespace
}  // namespace tavorin
