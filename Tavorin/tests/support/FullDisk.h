#pragma once
// A file system of 64 KiB mounted at a directory of its own; fill() takes all of its room, so
// that every write there fails with ENOSPC, and release() gives the room back. Mount it only
// inside the test namespace (PELLUX_IN_TEST_NAMESPACE): the mount goes with the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tavorin::test {

class FullDisk {
   public:
    explicit FullDisk(std::filesystem::path directory) : directory_(std::move(directory)) {
        std::filesystem::create_directories(directory_);
        if (::mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            ADD_FAILURE() << "cannot mount a small file system: " << std::strerror(errno);
    }
    ~FullDisk() { ::umount2(directory_.c_str(), MNT_DETACH); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::filesystem::path& path() const { return directory_; }

    void fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'x');
        // Then bytes one by one: no partial block stays free.
        for (std::size_t size = block.size(); size > 0; size = size > 1 ? size / 2 : 0)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void release() { std::filesystem::remove(filler()); }

   private:
    std::filesystem::path filler() const { return directory_ / ".filler"; }
    std::filesystem::path directory_;
};

}  // namespace tavorin::test
