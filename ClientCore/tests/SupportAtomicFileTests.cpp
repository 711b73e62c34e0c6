/*
 * Exercises atomic writing, the removal of leftover temporaries and reading without following
 * links, all on a real file system. Each test works in a directory of its own, so counting its
 * entries shows whether a write left a temporary behind. The write and its checks share one
 * convention: the result of writeAtomically tests true on failure, so ASSERT_FALSE means that the
 * write succeeded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/support/AtomicFile.h"

using namespace clientcore;
namespace fs = std::filesystem;

namespace {

// GoogleTest makes a new fixture object for each test, so no files carry over from one test to the
// next.
class AtomicFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/atomic-file-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        // A test may stop while the directory is read-only; without the owner's write permission,
        // remove_all could not delete the files in it.
        fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(directory_);
    }

    // Also gives an empty string when the file cannot be opened, so existence needs a check of its
    // own.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Plants a file without the code under test. The temporary stream is flushed and closed at the
    // end of the statement, so the data can be read right after.
    static void writeFile(const fs::path& path, std::string_view data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    // Counts hidden names, links and directories as well, but does not descend into
    // subdirectories.
    std::size_t entryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
    }

    fs::path directory_;
};

TEST_F(AtomicFileTest, WritesReplacesAndSetsTheMode) {
    const fs::path path = directory_ / "profiles.json";
    ASSERT_FALSE(files::writeAtomically(path, "first"));
    EXPECT_EQ(contents(path), "first");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type and keeps the set-id and sticky bits, which must therefore be
    // clear too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The explicit length keeps the bytes after the NUL; built from the bare literal, the string
    // would end at "sec". The mode comes from this call, not from the file being replaced.
    ASSERT_FALSE(files::writeAtomically(path, std::string("sec\0ond", 7), 0644));
    EXPECT_EQ(contents(path), std::string("sec\0ond", 7));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(entryCount(), 1u);  // no temporary file left

    ASSERT_FALSE(files::writeAtomically(path, ""));
    EXPECT_EQ(contents(path), "");

    ASSERT_FALSE(files::writeAtomically(path, "unsynced", 0600, files::Durability::unsynced));
    EXPECT_EQ(contents(path), "unsynced");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileTest, ReplacesASymlinkInsteadOfWritingThroughIt) {
    const fs::path target = directory_ / "target";
    const fs::path link = directory_ / "link";
    ASSERT_FALSE(files::writeAtomically(target, "kept"));
    fs::create_symlink(target, link);
    // The directory entry named "link" is what gets replaced: it becomes a regular file and its
    // former target keeps its content.
    ASSERT_FALSE(files::writeAtomically(link, "new"));
    EXPECT_EQ(contents(target), "kept");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(contents(link), "new");
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporary) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    const fs::path path = directory_ / "profiles.json";
    ASSERT_FALSE(files::writeAtomically(path, "old"));
    // Without write permission on the directory no entry can be created or renamed in it, while
    // the old file itself stays untouched.
    fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(files::writeAtomically(path, "new"));
    fs::permissions(directory_, fs::perms::owner_all);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entryCount(), 1u);
}

// Pieces made while the file is written: each is on disk before the next is asked for, and a
// producer that gives up mid-way leaves the old file and no temporary.
TEST_F(AtomicFileTest, WritesPiecesAsTheyAreMadeAndAProducerMayGiveUp) {
    const fs::path path = directory_ / "profiles.json";
    ASSERT_FALSE(files::writeAtomically(path, "old"));
    std::vector<std::uintmax_t> writtenBeforeEach;
    // Size of the first entry other than the target, which during a write is the temporary. Zero
    // stands both for an empty temporary and for none.
    const auto temporarySize = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(directory_))
            if (entry.path() != path) return fs::file_size(entry.path());
        return std::uintmax_t{0};
    };
    ASSERT_FALSE(files::writeAtomically(path, [&](const files::PieceSink& write) {
        // Sizes seen before each piece are 0, then 2 after "ab", still 2 after the empty piece,
        // and 5 after "cde". An empty piece adds nothing and does not end the file, and buffering
        // a piece until later would show up as a smaller size.
        for (const std::string_view piece : {"ab", "", "cde", "f"}) {
            writtenBeforeEach.push_back(temporarySize());
            write(piece);
        }
    }));
    EXPECT_EQ(contents(path), "abcdef");
    EXPECT_EQ(writtenBeforeEach, (std::vector<std::uintmax_t>{0, 2, 2, 5}));

    // A type of its own, so that only the producer's exception can satisfy EXPECT_THROW. It must
    // pass through writeAtomically rather than become a returned error.
    struct GaveUp {};
    EXPECT_THROW((void)files::writeAtomically(path,
                                              [](const files::PieceSink& write) {
                                                  write("new");
                                                  throw GaveUp{};
                                              }),
                 GaveUp);
    EXPECT_EQ(contents(path), "abcdef");
    EXPECT_EQ(entryCount(), 1u);
}

// A file cannot be renamed over a directory, and an absent parent directory is not created. The
// one entry counted at the end is "sub" itself.
TEST_F(AtomicFileTest, FailsWhereTheTargetCannotBeReplaced) {
    fs::create_directory(directory_ / "sub");
    EXPECT_TRUE(files::writeAtomically(directory_ / "sub", "x"));
    EXPECT_TRUE(fs::is_directory(directory_ / "sub"));
    EXPECT_TRUE(files::writeAtomically(directory_ / "missing" / "file", "x"));
    EXPECT_EQ(entryCount(), 1u);
}

// What a write cut short leaves is "." + target + "." + six letters or digits; only regular
// files of this user by that name, for a target asked for, are removed.
TEST_F(AtomicFileTest, RemovesLeftoverTemporariesOfOurNamingOnly) {
    // Lies outside the names being matched, so a link that was followed would show as a loss here.
    const fs::path outside = directory_ / "outside";
    fs::create_directory(outside);
    writeFile(outside / "kept", "not ours");
    // Only the first two match: ".doc.json.Ab3xYz" splits into the target "doc.json" and the six
    // characters "Ab3xYz". The others have four or seven characters, a dash, a further suffix, no
    // leading dot, or another target.
    for (const char* name :
         {".doc.json.Ab3xYz", ".doc.json.000000", ".doc.json.Ab3x", ".doc.json.Ab3xYz7", ".doc.json.Ab-xYz",
          ".doc.json.Ab3xYz.bak", "doc.json.Ab3xYz", ".other.json.Ab3xYz"})
        writeFile(directory_ / name, "x");
    // These names do fit the pattern, so only the kind of entry keeps them from being removed.
    fs::create_directory(directory_ / ".doc.json.Dir123");
    fs::create_symlink(outside / "kept", directory_ / ".doc.json.Lnk123");
    fs::create_directory_symlink(outside, directory_ / ".doc.json.Lnk456");
    // Giving a file to another user takes root, so the ownership rule is tested only then.
    if (::geteuid() == 0) {
        writeFile(directory_ / ".doc.json.Usr123", "another user's");
        ASSERT_EQ(::chown((directory_ / ".doc.json.Usr123").c_str(), 65534, 65534), 0);
    }

    // The predicate gets the bare target name, without the leading dot and the random suffix.
    files::removeLeftoverTemporaries(directory_,
                                     [](std::string_view target) { return target == "doc.json"; });
    EXPECT_FALSE(fs::exists(directory_ / ".doc.json.Ab3xYz"));
    EXPECT_FALSE(fs::exists(directory_ / ".doc.json.000000"));
    for (const char* name :
         {".doc.json.Ab3x", ".doc.json.Ab3xYz7", ".doc.json.Ab-xYz", ".doc.json.Ab3xYz.bak",
          "doc.json.Ab3xYz", ".other.json.Ab3xYz", ".doc.json.Dir123"})
        EXPECT_TRUE(fs::exists(directory_ / name)) << name;
    // is_symlink looks at the link itself, whereas exists would follow it to its target.
    EXPECT_TRUE(fs::is_symlink(directory_ / ".doc.json.Lnk123"));
    EXPECT_TRUE(fs::is_symlink(directory_ / ".doc.json.Lnk456"));
    EXPECT_EQ(contents(outside / "kept"), "not ours");
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(directory_ / ".doc.json.Usr123"));
    }
}

TEST_F(AtomicFileTest, ASuccessfulWriteRemovesTheLeftoversOfItsTarget) {
    writeFile(directory_ / ".doc.json.Ab3xYz", "an old document");
    writeFile(directory_ / ".other.json.Ab3xYz", "another target's");
    ASSERT_FALSE(files::writeAtomically(directory_ / "doc.json", "new"));
    EXPECT_FALSE(fs::exists(directory_ / ".doc.json.Ab3xYz"));
    EXPECT_TRUE(fs::exists(directory_ / ".other.json.Ab3xYz"));
    // The new document and the other target's temporary remain.
    EXPECT_EQ(entryCount(), 2u);
}

// The temporary of a write still running (in this or another process) is no leftover:
// writers sharing a file never break each other's writes.
TEST_F(AtomicFileTest, WritersOfOneFileNeverRemoveEachOthersTemporaries) {
    const fs::path path = directory_ / "events.log";
    // Two processes replace the same file at once. The child reports only through its exit status,
    // because expectations recorded in its copy of GoogleTest would not reach the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 200; ++i)
            if (files::writeAtomically(path, "child " + std::to_string(i))) ::_exit(1);
        ::_exit(0);
    }
    int failures = 0;
    // Failures are counted rather than asserted, so the loop always goes on to waitpid and the
    // child is reaped.
    for (int i = 0; i < 200; ++i)
        failures += files::writeAtomically(path, "parent " + std::to_string(i)) ? 1 : 0;
    int status = 0;
    // Entries may be counted only after the child has ended, since until then its temporary can
    // legitimately exist.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write of the child failed";
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileTest, ReadNoFollow) {
    const fs::path path = directory_ / "data";
    ASSERT_FALSE(files::writeAtomically(path, "12345"));

    // The limit is inclusive: five bytes fit a limit of 5 and are tooLarge for 4.
    const files::ReadResult ok = files::readNoFollow(path, 5);
    EXPECT_EQ(ok.status, files::ReadStatus::ok);
    EXPECT_EQ(ok.data, "12345");

    EXPECT_EQ(files::readNoFollow(path, 4).status, files::ReadStatus::tooLarge);
    EXPECT_EQ(files::readNoFollow(directory_ / "absent", 10).status, files::ReadStatus::missing);
    EXPECT_EQ(files::readNoFollow(directory_, 10).status, files::ReadStatus::notRegularFile);

    fs::create_symlink(path, directory_ / "link");
    // The link is refused although it leads to a regular file that would fit, and no data is
    // handed out.
    const files::ReadResult viaLink = files::readNoFollow(directory_ / "link", 10);
    EXPECT_EQ(viaLink.status, files::ReadStatus::notRegularFile);
    EXPECT_TRUE(viaLink.data.empty());

    // A FIFO must neither block the open nor be read.
    ASSERT_EQ(::mkfifo((directory_ / "fifo").c_str(), 0600), 0);
    // No process holds the write end, so an ordinary blocking open for reading would wait here
    // forever.
    EXPECT_EQ(files::readNoFollow(directory_ / "fifo", 10).status, files::ReadStatus::notRegularFile);
}

}  // namespace
