// A process that edits (port and password together), imports and deletes nodes through the
// model is killed at random moments; after each kill the next start pairs every node with the
// secret stored with it and keeps no secret of a node no longer listed. The child is this
// program run again with the child's test alone. PELLUX_CRASH_KILLS and PELLUX_CRASH_NODES
// make it longer (bench/credential-kills runs 400 kills at 10,000 and 100,000 nodes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "../../ClientCore/tests/ValidNodes.h"
#include "FileBytes.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AppModel.h"
#include "State/CredentialVault.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/CredentialVaultFile.h"
#include "support/WaitFor.h"

// Starts a child process over a shared directory, lets it change nodes through an AppModel, kills
// it and then inspects what is left on disk, again and again over the same data. Each password is
// derived from its node's port, so a record alone tells which secret belongs to it and no separate
// list of expected values has to survive the kill. The child reports each finished change as one
// byte through a pipe, and the parent uses those bytes to time its kill. Profile, vault and
// keychain are all files in the one directory, which is everything the two processes share besides
// the pipe.
extern char** environ;

namespace tavorin {
namespace {

namespace fs = std::filesystem;
using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;
using clientcore::ProfileStore;
using clientcore::Uuid;

constexpr const char* childVariable = "PELLUX_CRASH_CHILD";
constexpr int progressFd = 3;

// The keychain of both processes: its items in one file, since the key must outlive a kill.
class FileKeychain final : public Keychain {
   public:
    explicit FileKeychain(fs::path file) : file_(std::move(file)) {
        // Reads three words per line, the form in which set() writes them, so no part may be empty
        // or contain white space. A file that doesn't exist yet gives an empty keychain.
        std::ifstream in(file_);
        for (std::string service, account, secret; in >> service >> account >> secret;)
            items_[{service, account, std::nullopt}] = secret;
    }
    ReadResult get(const KeychainItem& item) override {
        const auto found = items_.find(item);
        if (found == items_.end()) return {Status::notFound, {}};
        return {Status::ok, found->second};
    }
    // Rewrites the whole file for each item set, synced and replaced in one step, so a kill leaves
    // either the old items or the new ones. Memory changes first: after a failed write this object
    // still returns the new secret, though the file doesn't hold it.
    Status set(const KeychainItem& item, std::string_view secret) override {
        items_.insert_or_assign(item, std::string(secret));
        std::string text;
        for (const auto& [held, value] : items_)
            text += held.service + " " + held.account + " " + value + "\n";
        return clientcore::files::writeAtomically(file_, text, 0600, clientcore::files::Durability::synced)
                   ? Status::failed
                   : Status::ok;
    }
    Status remove(const KeychainItem& item) override {
        return items_.erase(item) == 0 ? Status::notFound : Status::ok;
    }
    // Every item in one page.
    Listing list(std::string_view service, const Page&) override {
        Listing listing{Status::ok, {}, {}};
        for (const auto& [item, secret] : items_)
            if (item.service == service) listing.items.emplace_back(item, secret);
        return listing;
    }

   private:
    fs::path file_;
    std::map<KeychainItem, std::string> items_;
};

// The secret each node is made with, and changed with: its record says which it must have.
std::string passwordOf(const NodeProfile& node) { return "pw-" + std::to_string(node.port); }

// The password follows the same rule as passwordOf(): port 8388 comes with pw-8388. An imported
// node can thus be checked like the others.
std::string importLink(std::int64_t port) {
    return "ss://aes-256-gcm:pw-" + std::to_string(port) + "@127.0.0.1:" + std::to_string(port) + "#imported";
}

struct Directory {
    fs::path path;
    fs::path profile() const { return path / "profiles.json"; }
    fs::path keychain() const { return path / "keychain"; }
    // Takes file name and key item from SharedStorage, so that the vault opened here is the one
    // the child's model uses once its storage directory is set to this path.
    CredentialVault::Place place() const {
        return {path / SharedStorage::detail::vaultFileName(SharedStorage::credentialsService),
                SharedStorage::detail::vaultKeyItem(SharedStorage::credentialsService)};
    }
};

std::size_t fromEnvironment(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    // An unset variable gives the fallback. One that is set must begin with a number, as stoull
    // throws otherwise.
    return value ? static_cast<std::size_t>(std::stoull(value)) : fallback;
}

// What the next start finds, once it settled the vault with the profile.
struct Findings {
    std::size_t nodes = 0;
    std::size_t mismatched = 0;  // a node whose secret is not the one of its record, or none
    std::size_t orphans = 0;     // a secret, or journal entry, of an identifier not listed
    std::chrono::nanoseconds settling{};
};

Findings examine(const Directory& directory) {
    const ProfileSnapshot profile = ProfileStore(directory.profile()).load();
    const auto keychain = std::make_shared<FileKeychain>(directory.keychain());
    const auto settleStarted = std::chrono::steady_clock::now();
    // Settling comes before the count: a kill may land between the writing of the profile and that
    // of the vault, and it is the settled state that must be right. The vault file is then opened
    // directly, so the count is of what is on disk.
    CredentialVault(directory.place(), keychain).settle(profile);
    const auto settling = std::chrono::steady_clock::now() - settleStarted;

    const Keychain::ReadResult key = keychain->get(directory.place().keyItem);
    const clientcore::vault::Opened opened = clientcore::vault::open(
        readFile(directory.place().file), *clientcore::vault::Key::fromText(key.secret));
    EXPECT_EQ(opened.status, clientcore::vault::OpenStatus::ok);
    Findings found;
    found.nodes = profile.nodes.size();
    found.settling = settling;
    std::unordered_set<std::string> listed;
    for (const NodeProfile& node : profile.nodes) {
        const std::string name = SharedStorage::detail::entryName(node.id, SharedStorage::SecretKind::secret);
        listed.insert(name);
        const auto secret = opened.entries.find(name);
        // For a node with port 443 the entry must be pw-443. A password left from an earlier port,
        // such as pw-80, counts as a mismatch, and so does a missing entry.
        if (secret == opened.entries.end() || secret->second != passwordOf(node)) ++found.mismatched;
    }
    for (const auto& [name, secret] : opened.entries)
        if (!listed.contains(name)) ++found.orphans;
    return found;
}

// Runs this program's child test over `directory`; its progress comes through `progress`.
pid_t startChild(const Directory& directory, int progress) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    environment.push_back(std::string(childVariable) + "=" + directory.path.string());
    // The pointers are gathered only after the last string was added. Growing the vector moves the
    // strings, and a short string keeps its text inside itself, so pointers taken earlier could
    // dangle.
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    // Limits the child to its own test; without the filter it would run the kill test as well and
    // start children in turn.
    std::string filter = "--gtest_filter=CredentialCrash.childChangesUntilKilled";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's ends are made close-on-exec, so this copy under a fixed number is the one the
    // child keeps and can write to.
    posix_spawn_file_actions_adddup2(&actions, progress, progressFd);
    const std::string log = (directory.path / "child.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order they were added. Standard error copies standard output, so it
    // has to follow the opening of the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return child;
}

// False when the child sends nothing for a minute (it died or hangs).
bool awaitProgress(int progress) {
    pollfd waiting{progress, POLLIN, 0};
    if (::poll(&waiting, 1, 60'000) != 1) return false;
    char byte = 0;
    // When the child dies, the closed pipe also makes poll return 1, and read then gives 0, which
    // is false here. That works only if the parent has closed its own copy of the writing end.
    return ::read(progress, &byte, 1) == 1;
}

TEST(CredentialCrash, everyNodeKeepsTheSecretOfItsRecordWhereverAKillLands) {
    const std::size_t kills = fromEnvironment("PELLUX_CRASH_KILLS", 40);
    const std::size_t nodeCount = fromEnvironment("PELLUX_CRASH_NODES", 10'000);
    Directory directory{fs::temp_directory_path() / ("pellux-crash-" + Uuid::random().text())};
    fs::create_directories(directory.path);

    std::mt19937_64 random(std::random_device{}());
    std::uniform_int_distribution<std::int64_t> ports(1, 65535);
    ProfileSnapshot profile = ProfileSnapshot::empty();
    SharedStorage::CredentialChanges secrets;
    for (std::size_t i = 0; i < nodeCount; ++i) {
        NodeProfile node = clientcore::testing::makeNode(clientcore::ProxyKind::shadowsocks, "n");
        node.host = "127.0.0.1";
        node.port = ports(random);
        // The secrets are collected and applied in one go below, so the preparation doesn't write
        // the vault once per node.
        secrets.save(passwordOf(node), node.id, SharedStorage::SecretKind::secret);
        profile.nodes.push_back(std::move(node));
    }
    ProfileStore(directory.profile()).save(profile);
    CredentialVault(directory.place(), std::make_shared<FileKeychain>(directory.keychain())).apply(secrets);

    const auto started = std::chrono::steady_clock::now();
    std::size_t changes = 0;
    std::chrono::nanoseconds longestSettling{};
    // The directory carries over from round to round, so each child starts from what the last kill
    // and its examination left behind.
    for (std::size_t kill = 0; kill < kills; ++kill) {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const pid_t child = startChild(directory, pipe[1]);
        ::close(pipe[1]);
        // A few changes in, then anywhere within the next: the time of one change, measured.
        const std::size_t before = std::uniform_int_distribution<std::size_t>(1, 3)(random);
        auto last = std::chrono::steady_clock::now();
        std::chrono::nanoseconds oneChange{};
        bool alive = true;
        for (std::size_t i = 0; i < before && alive; ++i) {
            alive = awaitProgress(pipe[0]);
            const auto now = std::chrono::steady_clock::now();
            // Keeps the time of the latest change only. With two changes awaited and the second
            // taking 8 ms, the kill falls 0 to 8 ms into the third. If only one is awaited, the
            // time includes the child's start, and the kill may land some changes later.
            oneChange = now - last;
            last = now;
            ++changes;
        }
        if (alive)
            std::this_thread::sleep_for(std::chrono::nanoseconds(
                std::uniform_int_distribution<std::int64_t>(0, oneChange.count())(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipe[0]);
        // A child that had already ended, say on a failed assertion, reports its exit status here
        // and not the signal. Its log is added to the message because the reason stands there.
        ASSERT_TRUE(alive && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child stopped by itself:\n"
            << readFile(directory.path / "child.log");

        const Findings found = examine(directory);
        ASSERT_EQ(found.mismatched, 0u) << "after kill " << kill + 1 << " of " << found.nodes << " nodes";
        ASSERT_EQ(found.orphans, 0u) << "after kill " << kill + 1;
        longestSettling = std::max(longestSettling, found.settling);
        // The log is opened for appending, so removing it keeps the output of one round apart from
        // the next.
        fs::remove(directory.path / "child.log");
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "%zu kills at %zu nodes, %zu changes seen complete, in %.1f s: no mismatched pair, no orphan; "
        "the longest settling (open, settle, write) took %.1f ms\n",
        kills, nodeCount, changes, seconds,
        std::chrono::duration<double, std::milli>(longestSettling).count());
    std::error_code ignored;
    // Reached only if every round passed; a failed assertion returns earlier and leaves the
    // directory on disk.
    fs::remove_all(directory.path, ignored);
}

// The child: opens the model on the directory (settling the vault as any start does) and
// changes nodes until it is killed, telling the parent of each change that ended.
TEST(CredentialCrash, childChangesUntilKilled) {
    const char* path = std::getenv(childVariable);
    if (path == nullptr) GTEST_SKIP() << "started by the kill test";
    const Directory directory{path};
    SharedStorage::directoryOverride = directory.path;
    // Keychain, storage directory, preferences and arguments are all set before the model below is
    // made, since it opens the vault as it starts.
    SharedStorage::setKeychain(std::make_shared<FileKeychain>(directory.keychain()));
    Preferences::setStandard(std::make_shared<InMemoryPreferences>());
    LaunchArguments::setOverride(LaunchArguments({"tavorin"}));
    std::mt19937_64 random(std::random_device{}());
    std::uniform_int_distribution<std::int64_t> ports(1, 65535);

    AppModel model(directory.profile());
    ASSERT_EQ(model.error(), std::nullopt);
    for (;;) {
        const auto& nodes = model.snapshot().nodes;
        ASSERT_FALSE(nodes.empty());
        // The distribution includes both its ends, hence size - 1. With no nodes that would wrap
        // round to a huge index, which the assertion above rules out.
        const std::size_t chosen = std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(random);
        // Edits, imports and deletions are equally likely, so the list gains and loses a node
        // equally often and stays near its starting size.
        switch (random() % 3) {
            case 0: {
                NodeProfile edited = nodes[chosen];
                edited.port = ports(random);
                // Port and password change together under the same identifier. If only one of the
                // two lasted through a kill, the node would show up as mismatched.
                test::waitFor(model.saveNode(edited, passwordOf(edited), edited.id, std::nullopt));
                break;
            }
            case 1:
                test::waitFor(model.importText(importLink(ports(random))));
                break;
            default:
                test::waitFor(model.deleteNodes({chosen}));
                ASSERT_EQ(model.error(), std::nullopt);
                break;
        }
        // Sent only after the change has ended, so a byte read by the parent means a whole change,
        // and the time between two bytes is about one change.
        ASSERT_EQ(::write(progressFd, ".", 1), 1);
    }
}

}  // namespace
}  // namespace tavorin
