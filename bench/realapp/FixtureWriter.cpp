// What the real-application harness hands the application: "profiles.json" of a subscribed
// profile of the given number of nodes, the links that the import step pastes and the body the
// local subscription server serves (1,000 nodes each, none of them in the profile).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "../ProfileFixture.h"
#include "clientcore/ProfileStore.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: realapp-fixture DIRECTORY NODES\n", stderr);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    const long nodes = std::strtol(argv[2], nullptr, 10);
    if (nodes < 100 || nodes % 100 != 0) {
        std::fputs("realapp-fixture: NODES is a multiple of 100, at least 100\n", stderr);
        return 2;
    }
    try {
        clientcore::ProfileStore::inDirectory(directory).save(
            benchfixture::makeSubscribedProfile(static_cast<std::size_t>(nodes)));
        std::ofstream(directory / "links.txt") << benchfixture::shareLinks(1000, "import");
        std::ofstream(directory / "subscription.txt") << benchfixture::shareLinks(1000, "subscribed");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "realapp-fixture: %s\n", error.what());
        return 1;
    }
    return 0;
}
