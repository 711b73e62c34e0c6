/*
 * Re-runs the current test in a child process with its own network and mount namespaces and turns
 * the child's exit status into the test's result. An environment marker set before the exec tells
 * the second run to execute the test body instead of forking again.
 */
#include "support/TestNamespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tavorin::test {
namespace {
constexpr const char* marker = "PELLUX_TEST_NAMESPACE";
}

bool insideTestNamespace() { return std::getenv(marker) != nullptr; }

void runCurrentTestInNamespace() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every setup step exits with its own code, so the status reported by the parent tells
        // which one failed.
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) _exit(90);
        // Must precede the mounts below, which could otherwise propagate to the parent's mount
        // namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(91);
        if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) _exit(92);
        // "ip netns" keeps its files under /run: a private one leaves the machine's untouched.
        if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) _exit(96);
        if (setenv(marker, "1", 1) != 0) _exit(93);
        if (std::system("ip link set lo up") != 0) _exit(94);
        execl("/proc/self/exe", "namespace-test", filter.c_str(), static_cast<char*>(nullptr));
        _exit(95);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed inside its namespace (see above)";
}

void run(const std::string& commandLine) { ASSERT_EQ(std::system(commandLine.c_str()), 0) << commandLine; }

}  // namespace tavorin::test
