/*
 * Drives ProfileStore against real files: what it loads, what it refuses, and what remains on disk
 * after a save fails or is killed. The fixture gives each test a fresh temporary directory, and
 * expected file contents come from encodeSnapshot or from bytes read before the step under test.
 * Most tests open a new store for each step, so results must come from the file. The later ones
 * keep one store over several saves, because a store that already knows the nodes must write and
 * refuse exactly as a new one does.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ValidationFixtures.h"
#include "clientcore/Errors.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/Subscriptions.h"

namespace clientcore {
namespace {

namespace fs = std::filesystem;
using Case = ClientCoreError::Case;
using testing::makeNode;
using testing::makeSnapshot;

// An empty result means the action finished. Just ClientCoreError is turned into a value, so a
// filesystem_error or another exception escapes and fails the test instead of passing for a
// refused document.
std::optional<Case> outcome(const std::function<void()>& action) {
    try {
        action();
        return std::nullopt;
    } catch (const ClientCoreError& error) {
        return error.errorCase();
    }
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a comparison with earlier non-empty contents also notices that the file has gone.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is closed at the end of the statement, so the bytes have been handed over
// before the next step opens the file. Existing contents are replaced.
void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ProfileStoreTest : public ::testing::Test {
   protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "profile-store-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so it needs a buffer it
        // may change, and pattern holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    // Each call opens a new store on the same file. A test that needs a store to remember an
    // earlier save or load must keep the returned object.
    ProfileStore store() const { return ProfileStore::inDirectory(directory); }
    fs::path file() const { return directory / "profiles.json"; }

    fs::path directory;
};

TEST_F(ProfileStoreTest, MissingFileLoadsTheEmptyProfileAndCreatesNothing) {
    const ProfileSnapshot loaded = store().load();
    EXPECT_EQ(loaded, ProfileSnapshot::empty());
    EXPECT_EQ(loaded.settings.dnsServer, "1.1.1.1");
    EXPECT_EQ(loaded.settings.mode, RoutingMode::rule);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ProfileStoreTest, SaveCreatesTheDirectoryChainAndLoadsBackEqual) {
    // Neither "a" nor "b" exists yet, so the save has to create both levels.
    const ProfileStore nested(directory / "a" / "b" / "profiles.json");
    ProfileSnapshot snapshot = makeSnapshot();
    // A reference from one node to another has to survive the round trip as well.
    snapshot.nodes[1].via = snapshot.nodes[0].id;
    nested.save(snapshot);
    EXPECT_EQ(nested.load(), snapshot);
    // A second store on the same file sees the same document: nothing is cached.
    EXPECT_EQ(ProfileStore(nested.url()).load(), snapshot);
}

TEST_F(ProfileStoreTest, ReadsLowerCaseIdentifiersAndWritesThemUpperCase) {
    const NodeProfile node = makeNode(ProxyKind::socks);
    const std::string lower = node.id.lowerText();
    // The document is written by hand because the store would write upper case itself. It also
    // leaves out subscriptions and groups, which must load as empty lists, whereas an explicit
    // null for subscriptions is refused in the next test.
    writeBytes(file(),
               R"({"nodes":[{"id":")" + lower +
                   R"(","name":"n","kind":"socks","host":"203.0.113.7","port":1080}],"selectedID":")" +
                   lower + R"(","settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]}})");
    const ProfileSnapshot loaded = store().load();
    ASSERT_EQ(loaded.nodes.size(), 1u);
    EXPECT_EQ(loaded.nodes[0].id, node.id);
    EXPECT_TRUE(loaded.subscriptions.empty());
    EXPECT_TRUE(loaded.groups.empty());
    store().save(loaded);
    const std::string written = readBytes(file());
    EXPECT_NE(written.find(node.id.text()), std::string::npos);
    EXPECT_EQ(written.find(lower), std::string::npos);
}

TEST_F(ProfileStoreTest, UnreadableOrInvalidDocumentsAreInvalidSnapshot) {
    ProfileSnapshot duplicated = makeSnapshot();
    // encodeSnapshot does not check identifiers, so it can produce this document, which save()
    // would refuse to write.
    duplicated.nodes[1].id = duplicated.nodes[0].id;
    const std::string valid = encodeSnapshot(makeSnapshot());
    // The cases range from text that is no JSON to well-formed documents whose contents break a
    // rule. The last one gives its length, 11, so that the leading NUL and what follows are kept;
    // a reader that stops at a NUL would take the document for a valid one.
    const std::pair<const char*, std::string> documents[] = {
        {"empty file", ""},
        {"not JSON", "profiles"},
        {"JSON of another shape", R"([{"nodes":[]}])"},
        {"object without settings", R"({"nodes":[]})"},
        {"null subscriptions", R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[]},)"
                               R"("subscriptions":null})"},
        {"final action in capitals",
         R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1","rules":[],)"
         R"("finalAction":"Proxy"}})"},
        {"two nodes sharing an identifier", encodeSnapshot(duplicated)},
        {"truncated document", valid.substr(0, valid.size() / 2)},
        {"invalid UTF-8", R"({"nodes":[],"settings":{"mode":"rule","dnsServer":"1.1.1.1\xff","rules":[]}})"},
        {"NUL and junk after a valid document", valid + std::string("\0garbage\xff{{", 11)},
    };
    for (const auto& [label, bytes] : documents) {
        SCOPED_TRACE(label);
        writeBytes(file(), bytes);
        EXPECT_EQ(outcome([&] { store().load(); }), Case::invalidSnapshot);
        EXPECT_EQ(readBytes(file()), bytes);  // never repaired
    }
}

TEST_F(ProfileStoreTest, ADirectoryOrSymlinkAtTheAddressIsInvalidSnapshot) {
    fs::create_directory(file());
    EXPECT_EQ(outcome([&] { store().load(); }), Case::invalidSnapshot);
    // The directory is empty, so remove() deletes it and frees the path for the link.
    fs::remove(file());

    const fs::path elsewhere = directory / "elsewhere.json";
    ProfileStore(elsewhere).save(makeSnapshot());
    // The link leads to a document that was saved properly, so the refusal is due to the link and
    // not to what it points at.
    fs::create_symlink(elsewhere, file());
    EXPECT_EQ(outcome([&] { store().load(); }), Case::invalidSnapshot);
}

TEST_F(ProfileStoreTest, FailedSavesLeaveThePreviousFileByteForByte) {
    store().save(makeSnapshot());
    const std::string before = readBytes(file());

    ProfileSnapshot dangling = makeSnapshot();
    // A new random identifier belongs to no node or group, so the selection points at nothing.
    dangling.selectedID = Uuid::random();
    EXPECT_EQ(outcome([&] { store().save(dangling); }), Case::invalidSnapshot);
    EXPECT_EQ(readBytes(file()), before);

    ProfileSnapshot notText = makeSnapshot();
    // The references here are sound and the fault is in the text, so this refusal comes from a
    // different stage than the one above.
    notText.nodes[0].name = "bad \xff name";
    EXPECT_EQ(outcome([&] { store().save(notText); }), Case::invalidSnapshot);
    EXPECT_EQ(readBytes(file()), before);
    // One entry means profiles.json alone: a refused save leaves no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

// The caller's two moments of a save: after the checks (never for a refused snapshot), and
// after the writing, before the file is replaced. What either throws refuses the save.
TEST_F(ProfileStoreTest, TheStepsOfASaveComeInOrderAndEitherMayRefuseIt) {
    const ProfileSnapshot saved = makeSnapshot();
    store().save(saved);
    const std::string before = readBytes(file());
    ProfileSnapshot next = saved;
    next.settings.mode = RoutingMode::global;

    std::vector<std::string> seen;
    // Makes a step that records its name and may then throw. The name and flag are captured by
    // copy because the step runs after this function has returned; seen is shared by reference so
    // the test can read the order.
    const auto noting = [&](std::string step, bool refuses) {
        return [&seen, step, refuses] {
            seen.push_back(step);
            if (refuses) throw std::runtime_error(step);
        };
    };
    ProfileSnapshot dangling = next;
    dangling.selectedID = Uuid::random();
    EXPECT_EQ(outcome([&] {
                  store().save(dangling, {noting("checked", false), noting("written", false)});
              }),
              Case::invalidSnapshot);
    EXPECT_TRUE(seen.empty());

    for (const char* refusing : {"checked", "written"}) {
        SCOPED_TRACE(refusing);
        seen.clear();
        // The name is compared through std::string, as == on two char pointers would compare
        // addresses. With "checked" the first step throws and the second never runs; with
        // "written" both run and the second throws.
        const ProfileStore::Steps steps{noting("checked", refusing == std::string("checked")),
                                        noting("written", refusing == std::string("written"))};
        // The step's own exception type comes out of save(), not a ClientCoreError, so a caller
        // can tell its own refusal from the store's.
        EXPECT_THROW(store().save(next, steps), std::runtime_error);
        EXPECT_EQ(seen.back(), refusing);
        EXPECT_EQ(readBytes(file()), before);
        // With "written" the new document has already been written when the step throws, so the
        // temporary file must be removed on the way out.
        EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    }

    seen.clear();
    // The file is still the old one when the second step comes, and the new one after.
    std::string whenWritten;
    // The second step reads the file while the save is still under way, which shows that the new
    // bytes were put somewhere else first.
    store().save(next, {noting("checked", false), [&] {
                            seen.push_back("written");
                            whenWritten = readBytes(file());
                        }});
    EXPECT_EQ(seen, (std::vector<std::string>{"checked", "written"}));
    EXPECT_EQ(whenWritten, before);
    EXPECT_EQ(readBytes(file()), encodeSnapshot(next));
}

// load() reads at most the document limit; save() must not write what the next start
// refuses (long ws paths or many nodes with long names, each valid alone).
TEST_F(ProfileStoreTest, SaveRefusesADocumentThatLoadWouldRefuse) {
    constexpr std::size_t limit = 64 * 1024;
    const ProfileStore bounded(file(), limit);
    ProfileSnapshot snapshot;
    NodeProfile node = makeNode(ProxyKind::vless);
    node.options->transport = TransportOptions{.type = "ws", .path = "/", .headers = {}, .serviceName = {}};
    snapshot.nodes = {node};
    // An "a" in the path costs exactly one byte, so the free room is also the number of letters to
    // add. A document of 400 bytes would leave 65536 - 400 = 65136.
    const std::size_t room = limit - encodeSnapshot(snapshot).size();

    snapshot.nodes[0].options->transport->path->append(room, 'a');
    bounded.save(snapshot);  // exactly at the limit
    EXPECT_EQ(fs::file_size(file()), limit);
    EXPECT_EQ(bounded.load(), snapshot);

    // Puts a different document in place, so that a partial write of the oversized one would show.
    bounded.save(makeSnapshot());
    const std::string before = readBytes(file());
    // One letter more makes the document 65537 bytes, one over the limit.
    snapshot.nodes[0].options->transport->path->push_back('a');
    EXPECT_EQ(outcome([&] { bounded.save(snapshot); }), Case::invalidSnapshot);
    EXPECT_EQ(readBytes(file()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    ProfileSnapshot many = makeSnapshot();
    const std::size_t base = encodeSnapshot(many).size();
    many.nodes.push_back(makeNode(ProxyKind::trojan, std::string(80, 'n')));
    // The difference between the two sizes is the cost of one more node, with its comma.
    const std::size_t perNode = encodeSnapshot(many).size() - base;
    // Adds as many nodes as would fit; with the one added above, the total passes the limit. With
    // a base of 1000 and 300 bytes a node, that is 215 + 1 nodes and 65800 bytes. The assertion
    // below confirms it for the real sizes.
    for (std::size_t n = 1; n <= (limit - base) / perNode; ++n)
        many.nodes.push_back(makeNode(ProxyKind::trojan, std::string(80, 'n')));
    ASSERT_GT(encodeSnapshot(many).size(), limit);
    EXPECT_EQ(outcome([&] { bounded.save(many); }), Case::invalidSnapshot);
    EXPECT_EQ(readBytes(file()), before);

    // Refused before anything is written, so not even the directory is made.
    EXPECT_EQ(outcome([&] { ProfileStore(directory / "new" / "profiles.json", limit).save(snapshot); }),
              Case::invalidSnapshot);
    EXPECT_FALSE(fs::exists(directory / "new"));
}

// A save killed mid-way leaves its temporary file behind: opening the store removes every
// such file of its own document and nothing else, and a leftover is never read.
TEST_F(ProfileStoreTest, OpeningTheStoreRemovesLeftoverTemporariesOfItsDocument) {
    const ProfileSnapshot saved = makeSnapshot();
    store().save(saved);
    const std::string current = readBytes(file());
    ProfileSnapshot deleted = makeSnapshot();
    deleted.nodes[0].host = "deleted.example.com";
    // A complete, valid document with a different host: if a leftover were ever read in place of
    // the real file, the final load would show it.
    writeBytes(directory / ".profiles.json.Ab3xYz", encodeSnapshot(deleted));
    writeBytes(directory / ".profiles.json.Q1w2E3", current.substr(0, 10));
    // Same form of name, but for another document. Matching the ending alone would delete it.
    writeBytes(directory / ".events.log.Ab3xYz", "another document's");
    writeBytes(directory / "notes.txt", "the user's");

    // Opening is enough to clean up; the checks on the files come before any load or save.
    const ProfileStore opened = store();
    EXPECT_FALSE(fs::exists(directory / ".profiles.json.Ab3xYz"));
    EXPECT_FALSE(fs::exists(directory / ".profiles.json.Q1w2E3"));
    EXPECT_TRUE(fs::exists(directory / ".events.log.Ab3xYz"));
    EXPECT_TRUE(fs::exists(directory / "notes.txt"));
    EXPECT_EQ(opened.load(), saved);
}

TEST_F(ProfileStoreTest, PlatformFailuresAreFilesystemErrors) {
    // An ordinary file stands where the store needs a directory, so the directory cannot be made.
    // The snapshot itself is valid, which is why this must not be reported as invalidSnapshot.
    writeBytes(directory / "plain-file", "x");
    const ProfileStore underFile(directory / "plain-file" / "profiles.json");
    EXPECT_THROW(underFile.save(makeSnapshot()), fs::filesystem_error);

    // A directory with something in it cannot be replaced by a file, so the save fails at its last
    // stage. The check after it makes sure nothing was deleted to make room.
    fs::create_directories(file() / "occupied");
    EXPECT_THROW(store().save(makeSnapshot()), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(file() / "occupied"));
}

// A writer killed at any moment leaves either the old or the new complete document.
TEST_F(ProfileStoreTest, KilledWriterNeverLeavesAPartialDocument) {
    ProfileSnapshot small = makeSnapshot();
    ProfileSnapshot large = makeSnapshot();
    // The many nodes make the writing take longer, which gives the kill more chance to land in the
    // middle of it.
    for (int i = 0; i < 2000; ++i)
        large.nodes.push_back(makeNode(ProxyKind::trojan, "大节点 " + std::to_string(i)));
    store().save(small);

    std::mt19937 random(20240611u);
    // The delay runs up to a tenth of a second, so the kills fall at different points of the loop,
    // the first save included.
    std::uniform_int_distribution<int> delayMicros(0, 100000);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child saves in turn until it is killed and must never get back into the test code,
        // where it would run the remaining checks as a second process. _exit therefore ends it at
        // once, without destructors or exit handlers.
        if (child == 0) {
            try {
                for (;;) {
                    store().save(large);
                    store().save(small);
                }
            } catch (...) {
                _exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting for the child makes sure it has gone before the file is read, and leaves no
        // zombie process behind.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An exception in the child ends it with status 3 rather than by a signal, so a save that
        // fails by itself is not mistaken for a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";

        // A partial document would make load() throw. A readable one must still equal one of the
        // two snapshots entirely.
        const ProfileSnapshot loaded = store().load();
        ASSERT_TRUE(loaded == small || loaded == large) << "round " << round;
    }
    // Every store opened above removed what the writer killed before it had left.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

// A change of the saved profile as the application makes one: on a copy, which shares the
// saved nodes unless the change touches them.
struct Change {
    const char* name;
    std::function<void(ProfileSnapshot&)> apply;
    // Whether the copy still shares its node list with the saved profile after the change.
    // Reaching a node through a list that may change already ends the sharing, even if nothing is
    // written.
    bool keepsNodes;
};

// The table is built on the first call and then shared. Its functions can be applied repeatedly,
// and the test does apply each one twice.
const std::vector<Change>& changes() {
    static const std::vector<Change> table{
        {"settings", [](ProfileSnapshot& s) { s.settings.mode = RoutingMode::global; }, true},
        {"selection", [](ProfileSnapshot& s) { s.selectedID = s.groups[0].id; }, true},
        {"group added",
         [](ProfileSnapshot& s) {
             ProxyGroup group;
             // A fresh identifier on each call lets the same change be applied to a profile that
             // already has the added group.
             group.id = Uuid::random();
             group.name = "手选";
             group.nodeIDs = {s.nodes.front().id};
             s.groups.push_back(group);
         },
         true},
        {"node edited", [](ProfileSnapshot& s) { s.nodes[1].name = "東京 02 改"; }, false},
        {"node removed", [](ProfileSnapshot& s) { s = s.removingNodes({std::as_const(s.nodes)[1].id}); },
         false},
        {"subscription refreshed",
         [](ProfileSnapshot& s) {
             s = SubscriptionMerge::replacing(s, s.subscriptions[0], {makeNode(ProxyKind::trojan, "新 01")},
                                              Timestamp{765432110.5});
         },
         false},
    };
    return table;
}

// What a store that has saved or loaded the profile before writes, against a store that never
// saw it: the same bytes, whether the nodes were kept or changed.
TEST_F(ProfileStoreTest, ASaveAfterAnotherWritesWhatAFirstSaveWrites) {
    for (const Change& change : changes()) {
        SCOPED_TRACE(change.name);
        const ProfileSnapshot saved = makeSnapshot();
        // This store is kept for both saves, so the second one meets a store that already knows
        // the nodes.
        const ProfileStore previous = store();
        previous.save(saved);
        ProfileSnapshot next = saved;
        change.apply(next);
        // Confirms the table's claim first; otherwise a change meant to keep the nodes could
        // silently test the other case.
        EXPECT_EQ(next.nodes.sharesItemsWith(saved.nodes), change.keepsNodes);

        previous.save(next);
        const std::string written = readBytes(file());
        EXPECT_EQ(written, encodeSnapshot(next));
        const fs::path alone = directory / "alone.json";
        // A new store object is made here each time, so it has no memory of an earlier save even
        // though alone.json is overwritten in every round.
        ProfileStore(alone).save(next);
        EXPECT_EQ(readBytes(alone), written);

        // The same comparison for a store that knows the profile from loading it rather than from
        // saving it.
        const ProfileStore reader = store();
        ProfileSnapshot loaded = reader.load();
        const ProfileSnapshot unchanged = loaded;
        reader.save(unchanged);
        EXPECT_EQ(readBytes(file()), written);
        // The change has now been made twice, and may have used new random identifiers, so the
        // result is compared with a first save of the same snapshot and not with the earlier
        // bytes.
        change.apply(loaded);
        reader.save(loaded);
        ProfileStore(alone).save(loaded);
        EXPECT_EQ(readBytes(file()), readBytes(alone));
    }
}

// A node list of some megabytes goes to the disk in pieces, as one document all the same.
TEST_F(ProfileStoreTest, ALongNodeListIsWrittenInPiecesAsOneDocument) {
    ProfileSnapshot snapshot = makeSnapshot();
    for (int i = 0; i < 8000; ++i)
        snapshot.nodes.push_back(makeNode(allProxyKinds[static_cast<std::size_t>(i) % 4],
                                          "节点 " + std::to_string(i) + std::string(300, 'n')));
    const std::string whole = encodeSnapshot(snapshot);
    // The names alone bring about 2.4 million bytes and the other fields the rest. Below 3 MiB
    // (3145728 bytes) the document might be too short to show how pieces are joined.
    ASSERT_GT(whole.size(), std::size_t{3} << 20);
    store().save(snapshot);
    EXPECT_EQ(readBytes(file()), whole);
}

// A faulty profile whose nodes are the ones saved before is refused as a full check refuses it.
// (Its nodes are read through a const view: [] of a list that may change copies it.)
TEST_F(ProfileStoreTest, ASaveOfTheSavedNodesStillChecksEverythingThatNamesThem) {
    // The changes touch everything except the nodes. A store that skips work for nodes it has
    // already checked must still test the references to them, the identifiers that may clash with
    // theirs, and the settings.
    const std::vector<std::pair<const char*, std::function<void(ProfileSnapshot&)>>> faults{
        {"selection of nothing", [](ProfileSnapshot& s) { s.selectedID = Uuid::random(); }},
        {"group of a missing node", [](ProfileSnapshot& s) { s.groups[0].nodeIDs = {Uuid::random()}; }},
        {"group of a gateway",
         [](ProfileSnapshot& s) { s.groups[0].nodeIDs = {std::as_const(s.nodes)[2].id}; }},
        {"group selecting a missing node",
         [](ProfileSnapshot& s) { s.groups[0].selectedNodeID = Uuid::random(); }},
        {"group with a node's identifier",
         [](ProfileSnapshot& s) { s.groups[0].id = std::as_const(s.nodes)[1].id; }},
        {"subscription of a missing node",
         [](ProfileSnapshot& s) { s.subscriptions[0].nodeIDs = {Uuid::random()}; }},
        {"node in two subscriptions",
         [](ProfileSnapshot& s) {
             // The copy gets its own identifier, so the fault is the shared nodes and not a
             // repeated subscription identifier.
             SubscriptionProfile second = s.subscriptions[0];
             second.id = Uuid::random();
             s.subscriptions.push_back(second);
         }},
        {"node twice in a subscription",
         [](ProfileSnapshot& s) { s.subscriptions[0].nodeIDs.push_back(s.subscriptions[0].nodeIDs[0]); }},
        {"subscription with a node's identifier",
         [](ProfileSnapshot& s) { s.subscriptions[0].id = std::as_const(s.nodes)[0].id; }},
        {"settings", [](ProfileSnapshot& s) { s.settings.dnsServer = "dns.example"; }},
        {"group name not UTF-8", [](ProfileSnapshot& s) { s.groups[0].name = "bad \xff"; }},
    };
    const ProfileSnapshot saved = makeSnapshot();
    const ProfileStore previous = store();
    previous.save(saved);
    const std::string before = readBytes(file());
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        ProfileSnapshot next = saved;
        fault(next);
        // If the fault had copied the nodes, the store would meet a new list and the case under
        // test would not arise.
        ASSERT_TRUE(next.nodes.sharesItemsWith(saved.nodes));
        // A store with no history gives the verdict of the full check, which the store that knows
        // the nodes has to match.
        EXPECT_EQ(outcome([&] { ProfileStore(directory / "alone.json").save(next); }), Case::invalidSnapshot);
        // Text that is not UTF-8 is found by the encoding, which check() does not make.
        if (std::string_view(name) != "group name not UTF-8") {
            EXPECT_EQ(outcome([&] { previous.check(next); }), Case::invalidSnapshot);
        }
        EXPECT_EQ(outcome([&] { previous.save(next); }), Case::invalidSnapshot);
        EXPECT_EQ(readBytes(file()), before);
    }
}

TEST_F(ProfileStoreTest, ASaveOfTheSavedNodesStillKeepsToTheDocumentLimit) {
    const ProfileSnapshot saved = makeSnapshot();
    // The limit leaves 64 bytes above the saved document, so the first save fits. A further rule
    // does not: its identifier takes 36 characters before the keys and other values are counted.
    const ProfileStore bounded(file(), encodeSnapshot(saved).size() + 64);
    bounded.save(saved);
    const std::string before = readBytes(file());
    ProfileSnapshot next = saved;
    next.settings.rules.push_back(next.settings.rules[0]);
    // The new identifier keeps the copied rule from repeating one, so the size is what has to
    // cause the refusal.
    next.settings.rules.back().id = Uuid::random();
    EXPECT_EQ(outcome([&] { bounded.save(next); }), Case::invalidSnapshot);
    EXPECT_EQ(readBytes(file()), before);
}

}  // namespace
}  // namespace clientcore
