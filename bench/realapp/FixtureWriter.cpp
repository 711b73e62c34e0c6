// What the real-application harness hands the application: "profiles.json" of a subscribed
// profile of the given number of nodes, the links that the import step pastes and the body the
// local subscription server serves (1,000 nodes each, none of them in the profile), and the
// profile's rule-set files, as an update of the rule sets would have left them (a connection
// refuses to start without; the fake tunnel reads none).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "../ProfileFixture.h"
#include "clientcore/ProfileStore.h"
#include "clientcore/RuleSetFiles.h"

namespace {

void writeRuleSets(const std::filesystem::path& directory, const clientcore::ClientSettings& settings) {
    namespace files = clientcore::RuleSetFiles;
    const std::filesystem::path folder = directory / "RuleSets";
    std::filesystem::create_directories(folder);
    for (const clientcore::RouteRule& rule : settings.rules) {
        if (!files::needsFile(rule)) continue;
        const std::string content =
            files::format(rule) == files::Format::binary ? "SRS\x01" : "example.org\n";
        std::ofstream(folder / files::fileName(rule), std::ios::binary) << files::prepare(content, rule).data;
    }
}

}  // namespace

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
        const clientcore::ProfileSnapshot profile =
            benchfixture::makeSubscribedProfile(static_cast<std::size_t>(nodes));
        clientcore::ProfileStore::inDirectory(directory).save(profile);
        writeRuleSets(directory, profile.settings);
        std::ofstream(directory / "links.txt") << benchfixture::shareLinks(1000, "import");
        std::ofstream(directory / "subscription.txt") << benchfixture::shareLinks(1000, "subscribed");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "realapp-fixture: %s\n", error.what());
        return 1;
    }
    return 0;
}
