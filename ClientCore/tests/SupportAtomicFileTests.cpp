#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clientcore/support/AtomicFile.h"

using namespace clientcore;
namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/atomic-file-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(directory_);
    }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
    }

    fs::path directory_;
};

TEST_F(AtomicFileTest, WritesReplacesAndSetsTheMode) {
    const fs::path path = directory_ / "profiles.json";
    ASSERT_FALSE(files::writeAtomically(path, "first"));
    EXPECT_EQ(contents(path), "first");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    ASSERT_FALSE(files::writeAtomically(path, std::string("sec\0ond", 7), 0644));
    EXPECT_EQ(contents(path), std::string("sec\0ond", 7));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(entryCount(), 1u);  // no temporary file left

    ASSERT_FALSE(files::writeAtomically(path, ""));
    EXPECT_EQ(contents(path), "");
}

TEST_F(AtomicFileTest, ReplacesASymlinkInsteadOfWritingThroughIt) {
    const fs::path target = directory_ / "target";
    const fs::path link = directory_ / "link";
    ASSERT_FALSE(files::writeAtomically(target, "kept"));
    fs::create_symlink(target, link);
    ASSERT_FALSE(files::writeAtomically(link, "new"));
    EXPECT_EQ(contents(target), "kept");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(contents(link), "new");
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporary) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    const fs::path path = directory_ / "profiles.json";
    ASSERT_FALSE(files::writeAtomically(path, "old"));
    fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(files::writeAtomically(path, "new"));
    fs::permissions(directory_, fs::perms::owner_all);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileTest, FailsWhereTheTargetCannotBeReplaced) {
    fs::create_directory(directory_ / "sub");
    EXPECT_TRUE(files::writeAtomically(directory_ / "sub", "x"));
    EXPECT_TRUE(fs::is_directory(directory_ / "sub"));
    EXPECT_TRUE(files::writeAtomically(directory_ / "missing" / "file", "x"));
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicFileTest, ReadNoFollow) {
    const fs::path path = directory_ / "data";
    ASSERT_FALSE(files::writeAtomically(path, "12345"));

    const files::ReadResult ok = files::readNoFollow(path, 5);
    EXPECT_EQ(ok.status, files::ReadStatus::ok);
    EXPECT_EQ(ok.data, "12345");

    EXPECT_EQ(files::readNoFollow(path, 4).status, files::ReadStatus::tooLarge);
    EXPECT_EQ(files::readNoFollow(directory_ / "absent", 10).status, files::ReadStatus::missing);
    EXPECT_EQ(files::readNoFollow(directory_, 10).status, files::ReadStatus::notRegularFile);

    fs::create_symlink(path, directory_ / "link");
    const files::ReadResult viaLink = files::readNoFollow(directory_ / "link", 10);
    EXPECT_EQ(viaLink.status, files::ReadStatus::notRegularFile);
    EXPECT_TRUE(viaLink.data.empty());

    // A FIFO must neither block the open nor be read.
    ASSERT_EQ(::mkfifo((directory_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(files::readNoFollow(directory_ / "fifo", 10).status, files::ReadStatus::notRegularFile);
}

}  // namespace
