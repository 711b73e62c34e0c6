#pragma once
// Runs a test inside a network namespace of its own: the test program starts itself again,
// filtered to the one test, in a child that has unshared its network and mount namespaces
// and mounted its own sysfs (so /sys/class/net shows the namespace's links) and /run. Needs
// root.
//
//   TEST(Suite, Name) {
//       PELLUX_IN_TEST_NAMESPACE();
//       ... runs only inside the namespace ...
//   }
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tavorin::test {

bool insideTestNamespace();
// Runs the current test again in a fresh namespace and reports whether it passed there.
void runCurrentTestInNamespace();
// Runs one iproute2 or nft command line inside the namespace; fails the test when it fails.
void run(const std::string& commandLine);

}  // namespace tavorin::test

#define PELLUX_IN_TEST_NAMESPACE()                                                \
    do {                                                                          \
        if (!::tavorin::test::insideTestNamespace()) {                            \
            if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root"; \
            ::tavorin::test::runCurrentTestInNamespace();                         \
            return;                                                               \
        }                                                                         \
    } while (false)
