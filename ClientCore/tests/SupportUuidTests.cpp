// Random identifiers: version 4 layout, no repeats within a process, across threads, or
// between a process and a child forked from it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "clientcore/support/Uuid.h"

namespace clientcore {
namespace {

TEST(UuidRandom, VersionFourVariantOneAndNoRepeats) {
    std::set<Uuid> seen;
    // More than one buffer's worth, so refills are crossed.
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] >> 6, 2);
        EXPECT_TRUE(seen.insert(id).second);
        EXPECT_EQ(Uuid::parse(id.text()), id);
    }
}

TEST(UuidRandom, ThreadsDrawDifferentIdentifiers) {
    constexpr int perThread = 200;
    std::vector<std::vector<Uuid>> made(4);
    std::vector<std::thread> threads;
    for (std::vector<Uuid>& list : made) {
        threads.emplace_back([&list] {
            for (int i = 0; i < perThread; ++i) list.push_back(Uuid::random());
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<Uuid> seen;
    for (const std::vector<Uuid>& list : made) seen.insert(list.begin(), list.end());
    EXPECT_EQ(seen.size(), made.size() * perThread);
}

TEST(UuidRandom, ForkedChildDoesNotRepeatItsParent) {
    Uuid::random();  // the parent now holds unused random bytes
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Uuid id = Uuid::random();
        const bool written =
            write(pipeEnds[1], id.bytes.data(), id.bytes.size()) == static_cast<ssize_t>(id.bytes.size());
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    Uuid fromChild;
    const ssize_t got = read(pipeEnds[0], fromChild.bytes.data(), fromChild.bytes.size());
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(fromChild.bytes.size()));
    EXPECT_NE(Uuid::random(), fromChild);
}

}  // namespace
}  // namespace clientcore
