// Two processes of the user changing one profile at once (two desktop sessions, or the window
// beside any other writer), and a reader of every secret beside them (as `tavorin connect` is):
// each writer is this executable again, running an AppModel on the shared directory of the
// test, with the real Secret Service. Afterwards every listed node has its secret, and every
// change a writer was told had landed is there. PELLUX_TWO_WRITERS_SECONDS sets how long they
// run (3 s by default; the long run takes 30, with PELLUX_TWO_WRITERS_NODES=10000).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AppModel.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "clientcore/ProfileStore.h"
#include "support/ScratchSharedDirectory.h"
#include "support/SelectedNodeProfile.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
using clientcore::NodeProfile;
using clientcore::ProfileSnapshot;

// Set in a child: its role ("writer" or "reader"), its name, the shared directory and the file
// its account goes to.
constexpr const char* roleFlag = "PELLUX_TWO_WRITERS_ROLE";
constexpr const char* nameFlag = "PELLUX_TWO_WRITERS_NAME";
constexpr const char* directoryFlag = "PELLUX_TWO_WRITERS_DIRECTORY";
constexpr const char* accountFlag = "PELLUX_TWO_WRITERS_ACCOUNT";

// The children inherit the variable and so run as long as the test expects. A text that is not a
// number counts as 0, which gives them no time to run.
std::chrono::milliseconds runTime() {
    const char* seconds = std::getenv("PELLUX_TWO_WRITERS_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 3);
}

// These overrides belong to one process, so the test and its children call this for themselves,
// before they touch the profile or the secrets.
void useTestStorage(const fs::path& directory) {
    SharedStorage::directoryOverride = directory;
    LaunchArguments::setOverride(LaunchArguments({"tavorin", std::string(LaunchArguments::uiTestingFlag)}));
    Preferences::setStandard(std::make_shared<InMemoryPreferences>());
}

// Gives a pointer into the snapshot passed in, valid only while that snapshot is alive and its
// nodes unchanged; null if no node has the name.
const NodeProfile* named(const ProfileSnapshot& profile, const std::string& name) {
    for (const NodeProfile& node : profile.nodes)
        if (node.name == name) return &node;
    return nullptr;
}

// What a writer was told had landed: each of its nodes with its secret, or gone (empty).
using Account = std::map<std::string, std::string>;

// Reads the lines runWriter leaves: "a-3 a-secret-9" is a node with its secret, "a-4" alone a
// deleted one. After the name getline takes the rest with its leading space, which substr(1)
// drops.
Account readAccount(const fs::path& file) {
    Account account;
    std::ifstream in(file);
    std::string name;
    std::string secret;
    while (in >> name) {
        std::getline(in, secret);
        if (name == "=") continue;  // the count of operations
        account[name] = secret.empty() ? std::string() : secret.substr(1);
    }
    return account;
}

// Imports, edits and deletes nodes of its own until the time is up; an operation counts once
// its task ended without an error.
void runWriter(const std::string& name, const fs::path& directory, const fs::path& accountFile) {
    useTestStorage(directory);
    AppModel model(directory / "profiles.json", AppModel::defaultFetch(), AppModel::Loading::now);
    ASSERT_FALSE(model.error()) << *model.error();
    // Seeded by the name, so the two writers draw different sequences, and a writer draws the same
    // one again with the same library.
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(name)));
    Account account;
    std::vector<std::string> live;
    int counter = 0;
    int operations = 0;
    const auto end = std::chrono::steady_clock::now() + runTime();
    while (std::chrono::steady_clock::now() < end) {
        // 0 and 1 import, 2 edits and 3 deletes, so imports are twice as likely as either other
        // change and the list tends to grow.
        const unsigned choice = random() % 4;
        // The counter moves on in every round, so no secret comes twice from a writer and an
        // outdated one can be told from the latest.
        const std::string secret = name + "-secret-" + std::to_string(++counter);
        model.setError(std::nullopt);
        // Editing and deleting need a node, so without one this round imports whatever was drawn.
        if (live.empty() || choice < 2) {
            const std::string node = name + "-" + std::to_string(counter);
            // The link carries the secret before the @ and the node's name after the #; with a
            // counter of 3, writer "a" makes node "a-3" with "a-secret-3".
            test::waitFor(model.importText("trojan://" + secret + "@203.0.113.11:443#" + node));
            live.push_back(node);
            account[node] = secret;
        } else if (choice == 2) {
            const std::string& node = live[random() % live.size()];
            const NodeProfile* shown = named(model.snapshot(), node);
            // No other process touches this writer's nodes, so one missing here was lost when the
            // other writer's changes were taken in.
            ASSERT_NE(shown, nullptr) << node << " of " << name << " left the model's profile";
            // Keeps the node and its id and changes just the secret, so a lost edit shows as an
            // older secret under the same node.
            test::waitFor(model.saveNode(*shown, secret, shown->id, std::nullopt));
            account[node] = secret;
        } else {
            const std::size_t index = random() % live.size();
            const auto& nodes = model.snapshot().nodes;
            const auto shown = std::find_if(nodes.begin(), nodes.end(), [&](const NodeProfile& node) {
                return node.name == live[index];
            });
            ASSERT_NE(shown, nodes.end()) << live[index] << " of " << name << " left the model's profile";
            // deleteNodes takes positions and not ids, so the position is worked out from the
            // current list just before the call; the third node gives 2.
            const auto position = static_cast<std::size_t>(shown - nodes.begin());
            test::waitFor(model.deleteNodes({position}));
            ASSERT_FALSE(model.error()) << *model.error();
            // The entry stays with an empty secret instead of being erased, so the test can check
            // that the node is really gone.
            account[live[index]].clear();
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        }
        ++operations;
    }
    // Written once, after the loop. A failed ASSERT above returns before this point, and the child
    // then ends with a failure.
    std::ofstream out(accountFile);
    // The equals sign cannot be mistaken for a node, as their names start with the writer's name.
    out << "= " << operations << "\n";
    for (const auto& [node, secret] : account) out << node << (secret.empty() ? "" : " " + secret) << "\n";
}

// Reads the stored profile and every secret it lists, together, until the time is up.
void runReader(const fs::path& directory, const fs::path& accountFile) {
    useTestStorage(directory);
    const auto credentials = Credentials::openShared();
    int reads = 0;
    int failures = 0;
    const auto end = std::chrono::steady_clock::now() + runTime();
    while (std::chrono::steady_clock::now() < end) {
        ++reads;
        try {
            // One shared lock covers both the profile and the secrets, so no writer that takes the
            // lock for itself can change one between the two reads. It is released at the end of
            // the round, which lets the writers in.
            const Credentials::Lock held = credentials->lock(Credentials::LockMode::shared);
            const ProfileSnapshot profile = clientcore::ProfileStore::inDirectory(directory).load();
            std::vector<clientcore::Uuid> ids;
            for (const NodeProfile& node : profile.nodes) ids.push_back(node.id);
            (void)credentials->nodeSecrets(ids);
        } catch (const std::exception&) {
            // An exception is counted instead of ending the run, so the test can tell how many
            // reads failed.
            ++failures;
        }
    }
    std::ofstream(accountFile) << reads << " " << failures << "\n";
}

// The entry point of the children. In an ordinary run the role is not set and the test is skipped.
TEST(TwoWritersChild, runsItsRole) {
    const char* role = std::getenv(roleFlag);
    if (role == nullptr) GTEST_SKIP() << "runs in a child process of the test below";
    const fs::path directory = std::getenv(directoryFlag);
    const fs::path account = std::getenv(accountFlag);
    if (std::string(role) == "reader")
        runReader(directory, account);
    else
        runWriter(std::getenv(nameFlag), directory, account);
}

class TwoWriters : public ::testing::Test {
   protected:
    // Takes back the process-wide overrides of useTestStorage, so that later tests see the real
    // arguments and preferences again.
    void TearDown() override {
        LaunchArguments::setOverride(std::nullopt);
        Preferences::setStandard(nullptr);
    }

    void start(QProcess& child, const std::string& role, const std::string& name) {
        // Starts from the test's own environment, which hands on the run time and what the child
        // needs to reach the Secret Service.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(roleFlag, QString::fromStdString(role));
        environment.insert(nameFlag, QString::fromStdString(name));
        environment.insert(directoryFlag, QString::fromStdString(shared.path().string()));
        environment.insert(accountFlag,
                           QString::fromStdString((shared.path() / (name + ".account")).string()));
        child.setProcessEnvironment(environment);
        // Both output streams arrive as one, so a failing child's messages appear in the test's
        // own failure.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TwoWritersChild.*"});
        ASSERT_TRUE(child.waitForStarted());
    }
    void expectEnded(QProcess& child) {
        // Allows a minute beyond the run time for starting up and finishing. The sum is in
        // milliseconds, as the call expects: 63000 for the default of 3 s.
        ASSERT_TRUE(child.waitForFinished(static_cast<int>((runTime() + std::chrono::seconds(60)).count())));
        const std::string output = child.readAll().toStdString();
        ASSERT_EQ(child.exitCode(), 0) << output;
        // The exit code is not enough, as a child that skipped its test also ends with 0; its
        // summary would then count no passed test.
        ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }

    test::ScratchSharedDirectory shared;
};

TEST_F(TwoWriters, loseNothingAndAcknowledgeNothingTheyDidNotStore) {
    useTestStorage(shared.path());
    // The window's profile before the other writer came: a selected node with its secret.
    // PELLUX_TWO_WRITERS_NODES more nodes beside it make the long run's profile.
    ProfileSnapshot first = test::selectedShadowsocksProfile();
    SharedStorage::CredentialChanges secrets;
    secrets.save("first-secret", first.nodes.front().id, SharedStorage::SecretKind::secret);
    const char* extra = std::getenv("PELLUX_TWO_WRITERS_NODES");
    for (int index = 0; index < (extra != nullptr ? std::atoi(extra) : 0); ++index) {
        // A copy of the selected node needs a new id and name, or it would share the first node's
        // secret.
        NodeProfile node = first.nodes.front();
        node.id = clientcore::Uuid::random();
        node.name = "seed-" + std::to_string(index);
        secrets.save("seed-secret", node.id, SharedStorage::SecretKind::secret);
        first.nodes.push_back(std::move(node));
    }
    // The profile and its secrets are both stored before any child starts, so the reader cannot
    // meet a listed node whose secret is still to come.
    clientcore::ProfileStore::inDirectory(shared.path()).save(first);
    Credentials::openShared()->apply(secrets);

    QProcess a;
    QProcess b;
    QProcess reader;
    // An ASSERT inside a helper leaves that helper alone, so the wrapper is needed to stop the
    // test. The three children start before the first wait, so that they overlap.
    ASSERT_NO_FATAL_FAILURE(start(a, "writer", "a"));
    ASSERT_NO_FATAL_FAILURE(start(b, "writer", "b"));
    ASSERT_NO_FATAL_FAILURE(start(reader, "reader", "reader"));
    ASSERT_NO_FATAL_FAILURE(expectEnded(a));
    ASSERT_NO_FATAL_FAILURE(expectEnded(b));
    ASSERT_NO_FATAL_FAILURE(expectEnded(reader));

    const ProfileSnapshot stored = clientcore::ProfileStore::inDirectory(shared.path()).load();
    const auto credentials = Credentials::openShared();
    for (const NodeProfile& node : stored.nodes)
        EXPECT_NO_THROW((void)credentials->secret(node.id)) << node.name << " is listed without its secret";
    // The writers change just the nodes they made, so the window's own node must come through with
    // its first secret.
    EXPECT_EQ(credentials->secret(first.nodes.front().id), "first-secret");

    for (const std::string writer : {"a", "b"}) {
        const Account account = readAccount(shared.path() / (writer + ".account"));
        // Deleted nodes stay in the account, so this counts the nodes ever imported, not those
        // left.
        EXPECT_GT(account.size(), 2u) << writer << " hardly ran";
        for (const auto& [name, secret] : account) {
            const NodeProfile* node = named(stored, name);
            if (secret.empty()) {
                EXPECT_EQ(node, nullptr) << name << " was deleted, yet it is listed";
                continue;
            }
            // An ASSERT, because the next line reads through the pointer.
            ASSERT_NE(node, nullptr) << name << " was stored, yet it is gone";
            EXPECT_EQ(credentials->secret(node->id), secret) << name;
        }
    }

    std::ifstream tally(shared.path() / "reader.account");
    int reads = 0;
    // Starts at -1, so an account file that is missing or cut short is not taken for a run without
    // failures.
    int failures = -1;
    tally >> reads >> failures;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(failures, 0) << "of " << reads << " whole reads beside the writers";
    const auto operations = [&](const std::string& writer) {
        // Reads just the first line of the account, "= " and the number of operations, which
        // readAccount skips.
        std::ifstream in(shared.path() / (writer + ".account"));
        std::string mark;
        int count = 0;
        in >> mark >> count;
        return count;
    };
    std::printf("two writers: %d and %d changes acknowledged, %zu nodes stored; %d whole reads\n",
                operations("a"), operations("b"), stored.nodes.size(), reads);
}

}  // namespace
}  // namespace tavorin
