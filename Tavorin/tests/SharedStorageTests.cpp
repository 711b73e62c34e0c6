/*
 * Exercises the per-user storage directory, the event log kept in it and the credential vault, on
 * a temporary directory made for each test. The directory rules are mostly tested by passing uids
 * and paths straight to detail::userDirectory, so they need no root. The log and credential tests
 * go through SharedStorage with its directory override pointing at the temporary one, and the
 * credential tests also put in a keychain held in memory and a fixed command line. These settings
 * are shared by the whole process, so the fixtures clear them after each test, and a test that
 * changes XDG_DATA_HOME puts it back itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileBytes.h"
#include "Platform/LaunchArguments.h"
#include "State/Credentials.h"
#include "State/SharedStorage.h"
#include "clientcore/support/CredentialVaultFile.h"

namespace tavorin {
namespace {

namespace fs = std::filesystem;
namespace detail = SharedStorage::detail;
using Case = StorageError::Case;

// These messages are compared word for word, so a change of wording in the application has to be
// made here too.
constexpr std::string_view unavailableMessage = "共享存储不可用，请检查 App Group 签名配置。";
constexpr std::string_view runAsRootMessage =
    "Pellux 以桌面用户的身份运行，不能以 root 运行。请以你自己的用户重新打开 Pellux。";
constexpr std::string_view keychainMessage = "无法访问节点凭据，请检查 Keychain 权限或重新导入节点。";

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// this returns. An existing file is emptied first, and the parent directory must exist already.
void writeFile(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// lstat looks at the entry itself, so a symlink reports its own mode and not its target's. The
// mask drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100600
// becomes 0600.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A final line feed adds no empty line, while a blank line in the middle is kept: "a\n\nb\n" gives
// "a", "" and "b". That lets the log tests notice blank lines.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When there is no further line feed, end is npos and the length is far too large; substr
        // cuts it to what is left, and the next line ends the loop.
        lines.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

class Scratch : public ::testing::Test {
   protected:
    void SetUp() override {
        // The random part keeps test processes running side by side out of each other's directory.
        root = fs::temp_directory_path() / ("pellux-storage-" + clientcore::Uuid::random().text());
        fs::create_directories(root);
    }
    void TearDown() override {
        // Cleared before the directory is removed, and also for tests that set no override, so
        // that the next test does not start with a path that is gone.
        SharedStorage::directoryOverride.reset();
        // With an error code the removal does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    // The checks run as a user other than root, also when the suite itself runs as root.
    const uid_t realUid = ::getuid();
    const uid_t effectiveUid = realUid == 0 ? 1000 : realUid;
    // The name carries the real uid, not the effective one: uid 1000 gives ".pellux-1000".
    const std::string directoryName = ".pellux-" + std::to_string(::getuid());
};

// ---- The shared directory

using UserDirectory = Scratch;

// Passes only for a StorageError with this case and text. A call that returns is reported here,
// and an exception of another type goes on to the test and fails it there.
void expectRefused(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "expected StorageError.unavailable";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.errorCase(), Case::unavailable);
        EXPECT_EQ(error.message(), unavailableMessage);
    }
}

TEST_F(UserDirectory, isRefusedToRootAndNothingIsCreated) {
    // An effective uid of 0 is enough for the refusal: the second round has an ordinary real uid,
    // as a program raised to root would.
    for (const uid_t real : {realUid, uid_t{1000}}) {
        try {
            detail::userDirectory(root / "data", 0, real, {});
            ADD_FAILURE() << "expected StorageError.root";
        } catch (const StorageError& error) {
            // Said as it is: the application runs as the desktop user, nothing to restore.
            EXPECT_EQ(error.errorCase(), Case::root);
            EXPECT_EQ(error.message(), runAsRootMessage);
        }
    }
    // Not even the parent is there, so the refusal comes before the first directory is made.
    EXPECT_FALSE(fs::exists(root / "data"));
}

TEST_F(UserDirectory, isCreatedPrivateWithItsMissingParents) {
    // None of these three levels exists yet, so each has to be made by the call.
    const fs::path parent = root / "home" / ".local" / "share";
    const fs::path made = detail::userDirectory(parent, effectiveUid, realUid, {});
    EXPECT_EQ(made, parent / directoryName);
    EXPECT_TRUE(fs::is_directory(made));
    for (const fs::path& path : {made, parent, parent.parent_path(), root / "home"})
        EXPECT_EQ(modeOf(path), 0700u) << path;
    // Every later call examines the same directory again and accepts it.
    EXPECT_EQ(detail::userDirectory(parent, effectiveUid, realUid, {}), made);
}

// Each case plants one unsuitable entry at the very path userDirectory will look at, then expects
// a refusal that leaves the entry as it was.
TEST_F(UserDirectory, refusesWhatIsNotAPrivateDirectoryOfTheUserAndRepairsNothing) {
    struct Planted {
        const char* what;
        std::function<void(const fs::path&)> plant;
        uid_t asUid;  // the real uid the check runs with
    };
    // A directory that would pass the checks itself, so in the symlink case the link alone is the
    // reason for the refusal.
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    const std::vector<Planted> cases = {
        {"mode 0755",
         [](const fs::path& p) {
             fs::create_directory(p);
             // Set separately, because the umask may take bits away from the mode given at
             // creation.
             fs::permissions(p, fs::perms(0755));
         },
         realUid},
        {"mode 0770",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms(0770));
         },
         realUid},
        {"a regular file", [](const fs::path& p) { writeFile(p, "x"); }, realUid},
        {"a symlink to a private directory",
         [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }, realUid},
        // The directory belongs to this process's user, not to the uid asking for it.
        {"another user's directory",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms(0700));
         },
         realUid + 1},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        // A parent for each case, so that one planted entry cannot affect the next.
        const fs::path parent = root / clientcore::Uuid::random().text();
        fs::create_directory(parent);
        // Must be the name userDirectory derives from the uid it is given, or the call would make
        // a new directory beside the planted entry. For the last case, with a real uid of 1000,
        // that is ".pellux-1001" belonging to user 1000.
        const fs::path path = parent / (".pellux-" + std::to_string(planted.asUid));
        planted.plant(path);
        // Read without following links, so a planted symlink is compared as a symlink.
        const auto before = fs::symlink_status(path);
        const mode_t modeBefore = modeOf(path);
        // Called twice, because a first call that quietly mended the entry would let the second
        // one succeed.
        for (int call = 0; call < 2; ++call)
            expectRefused([&] { detail::userDirectory(parent, effectiveUid, planted.asUid, {}); });
        EXPECT_EQ(fs::symlink_status(path).type(), before.type());
        EXPECT_EQ(modeOf(path), modeBefore);
    }
    // The target of the symlink is looked at as well: its mode has not changed and nothing was
    // made in it through the link.
    EXPECT_EQ(modeOf(elsewhere), 0700u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(UserDirectory, creationFailurePassesTheFileSystemErrorOut) {
    // A regular file stands where a directory is needed, so no directory can be made below it. The
    // error comes out as the file system's own and is not turned into a StorageError.
    writeFile(root / "file", "not a directory");
    EXPECT_THROW(detail::userDirectory(root / "file" / "share", effectiveUid, realUid, {}),
                 fs::filesystem_error);
}

TEST_F(UserDirectory, firstCreationCopiesTheGroupContainerOnce) {
    const fs::path container = root / "container";
    // Two ordinary entries, one of them nested, which are to be copied, and then a hidden file and
    // a Library directory, which are to be left behind.
    fs::create_directories(container / "RuleSets");
    fs::create_directories(container / "Library" / "Caches");
    writeFile(container / "profiles.json", "{}");
    writeFile(container / "RuleSets" / "geo.srs", "rules");
    writeFile(container / ".hidden", "h");
    writeFile(container / "Library" / "Caches" / "c", "c");

    const fs::path parent = root / "data";
    const fs::path made = detail::userDirectory(parent, effectiveUid, realUid, {"group.tavorin", container});
    EXPECT_EQ(readFile(made / "profiles.json"), "{}");
    EXPECT_EQ(readFile(made / "RuleSets" / "geo.srs"), "rules");
    EXPECT_FALSE(fs::exists(made / "Library"));
    EXPECT_FALSE(fs::exists(made / ".hidden"));
    EXPECT_TRUE(fs::exists(container / "profiles.json"));  // nothing is taken from the container

    // An ordinary name that the first copy would have taken. Its absence after the second call
    // shows that a directory which exists already is not filled again.
    writeFile(container / "later.txt", "later");
    detail::userDirectory(parent, effectiveUid, realUid, {"group.tavorin", container});
    EXPECT_FALSE(fs::exists(made / "later.txt"));
}

TEST_F(UserDirectory, withoutAGroupNothingIsCopied) {
    const fs::path container = root / "container";
    fs::create_directories(container);
    writeFile(container / "profiles.json", "{}");
    for (const detail::GroupContainer& group :
         {detail::GroupContainer{"", container}, detail::GroupContainer{"group.tavorin", ""},
          detail::GroupContainer{"group.tavorin", root / "missing"}}) {
        // A new parent each time: the copy belongs to the first creation, so a directory left by
        // an earlier round would stay empty for the wrong reason.
        const fs::path parent = root / clientcore::Uuid::random().text();
        const fs::path made = detail::userDirectory(parent, effectiveUid, realUid, group);
        EXPECT_TRUE(fs::is_empty(made));
    }
}

TEST_F(UserDirectory, directoryUsesTheOverrideWithoutChecks) {
    // userDirectory would refuse mode 0755, so getting this path back shows that the override
    // passes the checks by.
    fs::permissions(root, fs::perms(0755));
    SharedStorage::directoryOverride = root;
    EXPECT_EQ(SharedStorage::directory(), root);
}

TEST_F(UserDirectory, directoryRefusesRootWithoutOverride) {
    // directory() is given no uid, so this refusal can only be seen in a process that really runs
    // as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // EXPECT_THROW looks at the type alone. The block checks the case first and then throws the
    // same error on for it.
    EXPECT_THROW(
        try { SharedStorage::directory(); } catch (const StorageError& error) {
            EXPECT_EQ(error.errorCase(), Case::root);
            throw;
        },
        StorageError);
}

// ---- The event log

class EventLog : public Scratch {
   protected:
    void SetUp() override {
        // The base comes first, since it makes the root that the override is set to.
        Scratch::SetUp();
        SharedStorage::directoryOverride = root;
    }
    fs::path logFile() const { return root / "events.log"; }
};

// "2026-03-01T08:05:09Z" shape: digits where digits go, the separators in place.
bool isTimeStamp(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // Only the form is checked, not the ranges: "9999-99-99T99:99:99Z" would pass.
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
    }
    return true;
}

TEST_F(EventLog, timeStampIsUtcWithWholeSeconds) {
    // 1772323200 is midnight UTC on that day, and the remaining 29109 seconds are 8 hours, 5
    // minutes and 9 seconds. A stamp in local time would fail wherever the zone is not UTC.
    EXPECT_EQ(detail::timeStamp(1772352309), "2026-03-01T08:05:09Z");
    EXPECT_EQ(detail::timeStamp(0), "1970-01-01T00:00:00Z");
}

TEST_F(EventLog, recordAppendsAStampedLine) {
    SharedStorage::record("已导入节点");
    const std::string text = readFile(logFile());
    ASSERT_EQ(text.back(), '\n');
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 1u);
    // The stamp takes the first 20 characters; two spaces follow, and then the text as it was
    // given.
    EXPECT_TRUE(isTimeStamp(lines[0].substr(0, 20))) << lines[0];
    EXPECT_EQ(lines[0].substr(20), "  已导入节点");
    EXPECT_EQ(SharedStorage::logs(), text);
}

TEST_F(EventLog, keepsTheLast150Lines) {
    // One record more than the log holds, so exactly the oldest, "event 1", has to go.
    for (int i = 1; i <= 151; ++i) SharedStorage::record("event " + std::to_string(i));
    const std::string text = readFile(logFile());
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 150u);
    EXPECT_TRUE(lines.front().ends_with("  event 2"));
    EXPECT_TRUE(lines.back().ends_with("  event 151"));
    EXPECT_TRUE(text.ends_with("event 151\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
}

TEST_F(EventLog, appendedLogRules) {
    // The stamp is an argument of appendedLog, so a row can compare the whole log and no clock is
    // involved. A text with a line feed in it gets the stamp on its first line only.
    struct Row {
        const char* what;
        std::string existing;
        std::string text;
        std::string expected;
    };
    const std::string s = "2026-03-01T08:05:09Z";
    const std::vector<Row> rows = {
        {"into an empty log", "", "x", s + "  x\n"},
        {"a line feed inside the text makes two lines", "", "a\nb", s + "  a\nb\n"},
        {"blank lines vanish", "one\n\n\ntwo\n\n", "x", "one\ntwo\n" + s + "  x\n"},
        {"a missing final line feed is mended", "one", "x", "one" + s + "  x\n"},
        {"a text ending in line feeds adds no blank line", "", "x\n\n", s + "  x\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(detail::appendedLog(row.existing, s, row.text), row.expected) << row.what;
}

TEST_F(EventLog, lineFeedsInTheTextCountTowardTheLimit) {
    std::string existing;
    // 150 old lines and the two lines of the new text make 152, so "old 0" and "old 1" are
    // dropped. Counting the text as one entry would leave "old 1" at the front.
    for (int i = 0; i < 150; ++i) existing += "old " + std::to_string(i) + "\n";
    const auto lines = linesOf(detail::appendedLog(existing, "T", "a\nb"));
    ASSERT_EQ(lines.size(), 150u);
    EXPECT_EQ(lines.front(), "old 2");
    EXPECT_EQ(lines[148], "T  a");
    EXPECT_EQ(lines[149], "b");
}

TEST_F(EventLog, unreadableLogStartsOverAndLinksAreNeverFollowed) {
    // 0xFF and 0xFE occur nowhere in valid UTF-8, so the log cannot be read as text. The one line
    // found afterwards is the new record; the old content is not carried over.
    writeFile(logFile(), "\xff\xfe broken\n");
    SharedStorage::record("x");
    EXPECT_EQ(linesOf(readFile(logFile())).size(), 1u);

    // A link planted in place of the log: never read through, replaced rather than written through.
    const fs::path outside = root / "outside.txt";
    writeFile(outside, "outside\n");
    // Creating the link fails while something has the name, so the log goes first.
    fs::remove(logFile());
    fs::create_symlink(outside, logFile());
    // The answer is the one for an empty log, not the text of the file behind the link.
    EXPECT_EQ(SharedStorage::logs(), "暂无连接事件");
    SharedStorage::record("y");
    // Both halves matter: the target keeps its content, and the log is a regular file again that
    // holds just the new line.
    EXPECT_EQ(readFile(outside), "outside\n");
    EXPECT_FALSE(fs::is_symlink(logFile()));
    EXPECT_EQ(linesOf(readFile(logFile())).size(), 1u);
}

TEST_F(EventLog, rootHandsTheLogToTheDirectoryOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // The uid and gid differ, so a swap of the two would be noticed. The log is written by root
    // but must belong to the owner of the directory, or the desktop user might not be able to
    // write it later.
    ASSERT_EQ(::chown(root.c_str(), 1000, 1001), 0);
    SharedStorage::record("x");
    struct stat info {};
    ASSERT_EQ(::lstat(logFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1000u);
    EXPECT_EQ(info.st_gid, 1001u);
}

TEST_F(EventLog, placeholders) {
    EXPECT_EQ(SharedStorage::logs(), "暂无连接事件");
    EXPECT_FALSE(fs::exists(logFile()));  // reading never creates the log

    // An unavailable directory: a file where the per-user directory should be.
    SharedStorage::directoryOverride.reset();
    // Copied into a string at once, because the pointer from getenv may no longer hold once setenv
    // changes the variable.
    const char* savedDataHome = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved =
        savedDataHome ? std::optional<std::string>(savedDataHome) : std::nullopt;
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    // With the override gone, the directory is looked for under XDG_DATA_HOME, and this file has
    // exactly its name, so it is refused.
    writeFile(root / directoryName, "in the way");
    EXPECT_EQ(SharedStorage::logs(), "日志存储不可用");
    // No exception may come out here: a log that cannot be written must not stop the caller. The
    // file in the way keeps its content.
    SharedStorage::record("x");
    EXPECT_EQ(readFile(root / directoryName), "in the way");
    // A variable that was unset is unset again, which is not the same as leaving it empty.
    if (saved)
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// ---- Credentials

class Credentials : public Scratch {
   protected:
    void SetUp() override {
        Scratch::SetUp();
        SharedStorage::directoryOverride = root;
        // The test keeps its own hold on the keychain, so it can look at the items and make it
        // fail while the storage uses it.
        SharedStorage::setKeychain(keychain);
        // A command line without --ui-testing, so the ordinary service and vault names apply
        // whatever the suite was started with.
        LaunchArguments::setOverride(LaunchArguments({"tavorin"}));
    }
    void TearDown() override {
        // Without a keychain set, the storage goes back to the system's, which the last test
        // relies on.
        SharedStorage::setKeychain(nullptr);
        LaunchArguments::setOverride(std::nullopt);
        Scratch::TearDown();
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    // Written in lower case on purpose of the checks below: the names in the vault have the same
    // id in upper case.
    const clientcore::Uuid id = *clientcore::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
};

// The counterpart of expectRefused for credentials: the case and the full text must both match.
void expectKeychainError(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "expected StorageError.keychain";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.errorCase(), Case::keychain);
        EXPECT_EQ(error.message(), keychainMessage);
    }
}

TEST_F(Credentials, liveInTheVaultUnderTheItemsNamesWithTheKeyAsTheOnlyItem) {
    // The class is named in full because inside a test the plain name means the fixture.
    tavorin::Credentials::openShared()->saveSecret("password", id, SharedStorage::SecretKind::secret);
    tavorin::Credentials::openShared()->saveSecret("plugin-key", id, SharedStorage::SecretKind::pluginSecret);
    EXPECT_EQ(tavorin::Credentials::openShared()->secret(id), "password");
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), "plugin-key");

    // Two secrets were saved, yet the keychain holds one item: the key that opens the vault. The
    // secrets themselves are in the file.
    ASSERT_EQ(keychain->items.size(), 1u);
    const auto& [keyItem, keyText] = *keychain->items.begin();
    EXPECT_EQ(keyItem, (KeychainItem{"tavorin.credentials", "vault-key", std::nullopt}));
    const fs::path file = root / "tavorin.credentials.vault";
    EXPECT_EQ(modeOf(file), 0600u);
    // Opens the file with the key found in the keychain, without going through Credentials, so
    // names and values are checked as they are stored.
    const clientcore::vault::Opened opened =
        clientcore::vault::open(readFile(file), *clientcore::vault::Key::fromText(keyText));
    // The plain id names the secret, and the same id with ".plugin" names the plugin's. Changing
    // either form would leave the entries of existing vaults unfound.
    EXPECT_EQ(opened.entries,
              (clientcore::vault::Entries{{"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "password"},
                                          {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.plugin", "plugin-key"}}));
    // The earlier form's items were named the same way.
    EXPECT_EQ(detail::credentialItem(id, SharedStorage::SecretKind::pluginSecret, "s"),
              (KeychainItem{"s", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.plugin", std::nullopt}));
}

TEST_F(Credentials, replacingAndEmptySecrets) {
    tavorin::Credentials::openShared()->saveSecret("first", id, SharedStorage::SecretKind::secret);
    tavorin::Credentials::openShared()->saveSecret("", id, SharedStorage::SecretKind::secret);
    EXPECT_EQ(tavorin::Credentials::openShared()->secret(id), "");
    // A plugin secret that was not saved comes back as nullopt, whereas secret() throws when there
    // is none.
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), std::nullopt);
}

TEST_F(Credentials, uiTestingUsesItsOwnServiceAndVaultOnly) {
    tavorin::Credentials::openShared()->saveSecret("real", id, SharedStorage::SecretKind::secret);
    // The bytes of the vault, to show later that working under the test service did not rewrite
    // it.
    const std::string realVault = readFile(root / "tavorin.credentials.vault");
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--ui-testing"}));
    // The same id was saved a moment ago, but under the other service, so here it is missing.
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });
    tavorin::Credentials::openShared()->saveSecret("test", id, SharedStorage::SecretKind::secret);
    tavorin::Credentials::openShared()->saveSecret("test-plugin", id,
                                                   SharedStorage::SecretKind::pluginSecret);
    EXPECT_EQ(tavorin::Credentials::openShared()->secret(id), "test");
    // Deletes under the test service only; the secret saved first under the same id must survive
    // this.
    tavorin::Credentials::openShared()->deleteSecrets(id);
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });

    // The first vault is the same byte for byte, so it was not even encrypted anew. The test
    // service has a file and a key item of its own beside it.
    EXPECT_EQ(readFile(root / "tavorin.credentials.vault"), realVault);
    EXPECT_TRUE(fs::exists(root / "tavorin.ui-tests.vault"));
    EXPECT_TRUE(keychain->items.contains(detail::vaultKeyItem("tavorin.ui-tests")));
    // Without the flag the first secret is found again.
    LaunchArguments::setOverride(LaunchArguments({"tavorin"}));
    EXPECT_EQ(tavorin::Credentials::openShared()->secret(id), "real");
}

TEST_F(Credentials, missingUnreadableAndRefused) {
    // The two readers differ when there is nothing to find: the secret is needed and throws, the
    // plugin's is optional and gives nullopt.
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "tavorin.credentials.vault"));  // reading writes nothing

    // Invalid UTF-8: 0xC3 opens a sequence of two bytes, and 0x28 cannot be the second. Saving
    // takes the bytes as they are; reading them as text is what fails, again with an error for one
    // and nullopt for the other.
    tavorin::Credentials::openShared()->saveSecret("\xc3\x28", id, SharedStorage::SecretKind::secret);
    tavorin::Credentials::openShared()->saveSecret("\xc3\x28", id, SharedStorage::SecretKind::pluginSecret);
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), std::nullopt);

    // A locked or absent keyring, as a process started now would meet it.
    keychain->failing = true;
    SharedStorage::setKeychain(keychain);
    expectKeychainError(
        [&] { tavorin::Credentials::openShared()->saveSecret("x", id, SharedStorage::SecretKind::secret); });
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), std::nullopt);
    // Deleting is the one operation that stays quiet here, so removing a node does not fail over a
    // locked keyring.
    EXPECT_NO_THROW(tavorin::Credentials::openShared()->deleteSecrets(id));
    // Nothing was kept aside or replaced: the vault opens again once the keyring answers.
    keychain->failing = false;
    SharedStorage::setKeychain(keychain);
    // Has to open the vault that is already there, with the key it was made with.
    tavorin::Credentials::openShared()->saveSecret("back", id, SharedStorage::SecretKind::secret);
    EXPECT_EQ(tavorin::Credentials::openShared()->secret(id), "back");
    // A keyring that does not answer must not be taken for a broken vault, so no file may have
    // been put aside under a name with "damaged" in it.
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();
}

TEST_F(Credentials, anUnavailableDirectoryIsTheKeychainError) {
    SharedStorage::directoryOverride.reset();
    const char* savedDataHome = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved =
        savedDataHome ? std::optional<std::string>(savedDataHome) : std::nullopt;
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    // The keychain works in this test; only the directory is refused. The callers still get the
    // keychain error, so they have a single failure to handle for credentials.
    writeFile(root / directoryName, "in the way");
    expectKeychainError(
        [&] { tavorin::Credentials::openShared()->saveSecret("x", id, SharedStorage::SecretKind::secret); });
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), std::nullopt);
    if (saved)
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Credentials, deleteRemovesBothSecretsAndToleratesNone) {
    tavorin::Credentials::openShared()->saveSecret("a", id, SharedStorage::SecretKind::secret);
    tavorin::Credentials::openShared()->saveSecret("b", id, SharedStorage::SecretKind::pluginSecret);
    tavorin::Credentials::openShared()->deleteSecrets(id);
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(id); });
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(id), std::nullopt);
    // Nothing is left to delete this second time, and that is not an error.
    EXPECT_NO_THROW(tavorin::Credentials::openShared()->deleteSecrets(id));
}

TEST_F(Credentials, throughTheSecretService) {
    // Takes the keychain in memory away again, so the key goes to the real service of the session.
    SharedStorage::setKeychain(nullptr);
    // Keeps the key under the test service's name, apart from the one the application uses. The
    // vault file is still in the temporary directory.
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--ui-testing"}));
    // A new id for each run, so that an entry left from an earlier run could not make the checks
    // pass.
    const clientcore::Uuid fresh = clientcore::Uuid::random();
    tavorin::Credentials::openShared()->saveSecret("", fresh, SharedStorage::SecretKind::secret);
    tavorin::Credentials::openShared()->saveSecret("键", fresh, SharedStorage::SecretKind::pluginSecret);
    EXPECT_EQ(tavorin::Credentials::openShared()->secret(fresh), "");
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(fresh), "键");
    tavorin::Credentials::openShared()->deleteSecrets(fresh);
    expectKeychainError([&] { tavorin::Credentials::openShared()->secret(fresh); });
    EXPECT_EQ(tavorin::Credentials::openShared()->pluginSecret(fresh), std::nullopt);
}

}  // namespace
}  // namespace tavorin
