// The Secret Service keychain against a real service (the test command starts one), and
// against buses where it is missing, silent or locked, each in a child process with a bus
// of its own so that the shared keyring of the other suites is never touched.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/SecretServiceKeychain.h"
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

// ---- Child processes: each gets its own session bus from dbus-run-session.

constexpr SecretServiceKeychain::Bounds childBounds{
    std::chrono::milliseconds(300), std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)};
// The call bound, the grace after cancelling, and slack for a loaded machine.
constexpr auto childCallLimit = std::chrono::milliseconds(2500);
constexpr const char* childFlag = "PELLUX_KEYCHAIN_CHILD";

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
        return {"HOME=" + (scratch / "home").string(), "XDG_RUNTIME_DIR=" + (scratch / "run").string()};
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

}  // namespace
}  // namespace tavorin
