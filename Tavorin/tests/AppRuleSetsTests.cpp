// Rule-set downloads: files fetched from the local TLS server into "RuleSets", each once, the
// summary texts, skipping present files, display names, and every way a pass can fail.
// GeoIP files live on a public host, so their downloads go to a stand-in instead.
#include <QSignalSpy>

#include "AppModelFixture.h"
#include "FakeSubscriptionFetch.h"
#include "State/RuleSetDownloadError.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/RuleSetFiles.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Fetch = FakeSubscriptionFetch;
namespace respond = test::respond;

// Runs rule-set download passes and checks the summary text, the files written to the folder, the
// requests made and the events recorded. The fixture gives the model a fetch operation that talks
// to a local TLS server; tests that need a public host, prepared answers or a held download swap
// in the fake before starting a pass. Passes are waited for one by one, except where two must
// overlap. Failure tests also check that the updating flag is down again and no success event was
// recorded.
const std::string binaryFile = std::string("SRS\x01\x02\x03", 6);
const std::string ready = "规则集均已就绪。";

// domainList(80, 5) gives a comment line, 80 names from d0.example.com to d79.example.com and 5
// PROCESS-NAME lines. The summary counts the names as 80 entries and the other five as skipped;
// the comment counts as neither.
std::string domainList(int count, int unsupported = 0) {
    std::string text = "# list\n";
    // Appended piece by piece: "d" + std::to_string(i) trips a false -Wrestrict of GCC 12 at -O3.
    for (int i = 0; i < count; ++i) text.append("d").append(std::to_string(i)).append(".example.com\n");
    for (int i = 0; i < unsupported; ++i)
        text.append("PROCESS-NAME,app").append(std::to_string(i)).append("\n");
    return text;
}

// The action keeps its default, since which file a rule needs depends on its kind and value alone.
RouteRule rule(RuleKind kind, std::string value) {
    RouteRule made;
    made.id = Uuid::random();
    made.kind = kind;
    made.value = std::move(value);
    return made;
}

ClientSettings settingsWith(std::vector<RouteRule> rules) {
    ClientSettings settings;
    settings.rules = std::move(rules);
    return settings;
}

// The message of the error a pass ended with; "" when it returned.
template <typename E = clientcore::Error>
std::string failure(QCoro::Task<std::string> pass) {
    // Only E is caught, so an error of another type leaves the helper and fails the test instead
    // of passing as a message. The task is taken by value and moved on, because it can be awaited
    // only once.
    try {
        test::waitFor(std::move(pass));
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

class RuleSetsTest : public AppModelTest {
   protected:
    // The server member is built from *authority, so the authority must exist before a fixture
    // object is constructed. The suite's set-up runs before that, and its tear-down after the last
    // fixture is gone.
    static void SetUpTestSuite() { authority = new test::TestCertificateAuthority(); }
    static void TearDownTestSuite() {
        delete authority;
        authority = nullptr;
    }

    void SetUp() override {
        // The base must be set up before the model is made, as the model uses its storage.
        AppModelTest::SetUp();
        model = makeModel();
        const TransferSettings transfer = authority->transferSettings();
        // The transfer settings belong to the test authority whose server is contacted, and are
        // captured by value. A new fetcher is made for each download, with the size limit for rule
        // sets.
        model->setRuleSetFetch([transfer](std::string url, CancellationToken token) {
            return SubscriptionFetcher(SubscriptionFetcher::ruleSetLimit, transfer)
                .fetch(std::move(url), std::move(token));
        });
    }

    void useFake() { model->setRuleSetFetch(fake.operation()); }

    std::string download(const ClientSettings& settings, RuleSetRefresh files = RuleSetRefresh::missing) {
        return test::waitFor(model->downloadRuleSets(settings, files));
    }

    fs::path folder() const { return root / "shared" / "RuleSets"; }
    fs::path fileOf(const RouteRule& r) const { return folder() / clientcore::RuleSetFiles::fileName(r); }

    static test::TestCertificateAuthority* authority;
    test::TlsTestServer server{*authority};
    Fetch fake;
    // Declared last and therefore destroyed first, while the fake and the server its fetch
    // operation may use still exist.
    std::unique_ptr<AppModel> model;
};

test::TestCertificateAuthority* RuleSetsTest::authority = nullptr;

TEST_F(RuleSetsTest, settingsWithoutFilesOnlyCreateTheFolder) {
    useFake();
    const ClientSettings settings =
        settingsWith({rule(RuleKind::domain, "example.com"), rule(RuleKind::geoip, "private"),
                      rule(RuleKind::geoip, "lan")});
    // None of the three rules needs a file, so the pass reports that all is ready. It still
    // creates the folder, but as nothing was fetched it records no event.
    EXPECT_EQ(download(settings), ready);
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(model->updatingRuleSets());
}

TEST_F(RuleSetsTest, eachFileIsFetchedOnceWrittenAndSummedUp) {
    server.route("/sets/direct.srs", respond::with(200, binaryFile));
    server.route("/lists/ads.txt", respond::with(200, domainList(120)));
    server.route("/lists/mixed.list", respond::with(200, domainList(80, 5)));
    const RouteRule binary = rule(RuleKind::ruleSet, server.url("/sets/direct.srs"));
    const RouteRule ads = rule(RuleKind::ruleSet, server.url("/lists/ads.txt"));
    const RouteRule mixed = rule(RuleKind::ruleSet, server.url("/lists/mixed.list"));
    // Another id and action but the same address: four rule-set rules need three files, hence
    // three requests and three names in the summary.
    RouteRule again = binary;
    again.id = Uuid::random();
    again.action = RuleAction::direct;
    const ClientSettings settings =
        settingsWith({binary, rule(RuleKind::domain, "example.com"), ads, again, mixed});
    QSignalSpy updating(model.get(), &AppModel::updatingRuleSetsChanged);

    EXPECT_EQ(download(settings),
              "已下载：direct.srs，ads.txt 120 条，mixed.list 80 条（跳过 5 条不支持的）");
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(readFile(fileOf(binary)), binaryFile);
    // The binary file is stored as received, while a text list is stored in the form prepare()
    // gives it, not as the downloaded text.
    EXPECT_EQ(readFile(fileOf(ads)), clientcore::RuleSetFiles::prepare(domainList(120), ads).data);
    EXPECT_EQ(readFile(fileOf(mixed)), clientcore::RuleSetFiles::prepare(domainList(80, 5), mixed).data);
    EXPECT_EQ(events(), std::vector<std::string>{"已更新规则集"});
    // One signal when the pass begins and one when it ends, not one for each file.
    EXPECT_EQ(updating.count(), 2);
    EXPECT_FALSE(model->updatingRuleSets());
    EXPECT_TRUE(model->missingRuleSets(settings).empty());

    // Present files are kept, even an emptied one, unless the pass is forced.
    { std::ofstream(fileOf(ads), std::ios::trunc); }
    // The list is now empty but present, and presence is what counts: no request is made and the
    // file stays empty.
    EXPECT_EQ(download(settings), ready);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(readFile(fileOf(ads)), "");
    // The forced pass fetches all three again, which brings the requests from 3 to 6 and fills the
    // emptied file. Three passes have run but only two fetched something, so there are two events.
    EXPECT_EQ(download(settings, RuleSetRefresh::all),
              "已下载：direct.srs，ads.txt 120 条，mixed.list 80 条（跳过 5 条不支持的）");
    EXPECT_EQ(server.requestCount(), 6u);
    EXPECT_NE(readFile(fileOf(ads)), "");
    EXPECT_EQ(events(), (std::vector<std::string>{"已更新规则集", "已更新规则集"}));
}

TEST_F(RuleSetsTest, displayNamesComeFromTheGeoIPCodeTheFileOrTheHost) {
    useFake();
    // The five ways to a name: the geoip code in capitals, the last part of the path, the host
    // when there is no path or just "/", and the last folder when the path ends in "/", with the
    // query left out.
    const ClientSettings settings = settingsWith({
        rule(RuleKind::geoip, "cn"),
        rule(RuleKind::ruleSet, "https://rules.example/a/direct.srs"),
        rule(RuleKind::ruleSet, "https://rules.example"),
        rule(RuleKind::ruleSet, "https://other.example/"),
        rule(RuleKind::ruleSet, "https://rules.example/dir/?list=1"),
    });
    // One answer for each rule, in rule order, so the counts 1, 2 and 3 in the summary show which
    // list went to which name.
    for (const std::string& bytes : {binaryFile, binaryFile, domainList(1), domainList(2), domainList(3, 1)})
        fake.answers.push_back(Fetch::content(bytes));
    EXPECT_EQ(download(settings),
              "已下载：GEOIP,CN，direct.srs，rules.example 1 条，other.example 2 条，dir 3 条（跳过 1 "
              "条不支持的）");
    ASSERT_EQ(fake.calls.size(), 5u);
    // Address and file name keep the code in small letters; the capitals are for display only.
    EXPECT_EQ(fake.calls[0].url, std::string(clientcore::RuleSetFiles::geoIPBase) + "geoip-cn.srs");
    EXPECT_TRUE(fs::exists(folder() / "geoip-cn.srs"));
}

// "%E9" alone is no UTF-8: the address is checked, requested and named as written.
TEST_F(RuleSetsTest, addressEscapingBytesThatAreNotUtf8IsFetchedAsWritten) {
    server.route("/caf%E9.srs", respond::with(200, binaryFile));
    const RouteRule escaped = rule(RuleKind::ruleSet, server.url("/caf%E9.srs"));
    EXPECT_EQ(download(settingsWith({escaped})), "已下载：caf%E9.srs");
    ASSERT_EQ(server.requestCount(), 1u);
    // The target on the wire shows that the escape was neither decoded nor escaped a second time.
    EXPECT_EQ(server.requests()[0].target, "/caf%E9.srs");
    EXPECT_EQ(readFile(fileOf(escaped)), binaryFile);
}

// A pass cut short leaves its temporary behind; the next pass removes rule-set temporaries
// and nothing else in the folder.
TEST_F(RuleSetsTest, aPassRemovesLeftoverTemporariesOfRuleSetFilesOnly) {
    useFake();
    fs::create_directories(folder());
    // A temporary is named with a dot, the final file name, another dot and a random ending. The
    // third file below has the same shape, but "notes.txt" is no rule-set name, so it must stay.
    const fs::path leftover = folder() / ".rs-0123456789abcdef.json.Ab3xYz";
    const fs::path geoipLeftover = folder() / ".geoip-cn.srs.Q1w2E3";
    const fs::path other = folder() / ".notes.txt.Ab3xYz";
    for (const fs::path& path : {leftover, geoipLeftover, other}) std::ofstream(path) << "partial";
    // The clean-up belongs to the pass itself: it happens even though this rule needs no download.
    EXPECT_EQ(download(settingsWith({rule(RuleKind::domain, "example.com")})), ready);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(geoipLeftover));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(RuleSetsTest, failedDownloadOrContentNamesTheRuleSetAndKeepsEarlierFiles) {
    server.route("/first.srs", respond::with(200, binaryFile));
    server.route("/bad.srs", respond::with(200, "not a rule set"));
    const RouteRule first = rule(RuleKind::ruleSet, server.url("/first.srs"));
    const RouteRule missing = rule(RuleKind::ruleSet, server.url("/missing.srs"));
    const RouteRule bad = rule(RuleKind::ruleSet, server.url("/bad.srs"));

    const std::string invalidResponse = SubscriptionError(SubscriptionError::Case::invalidResponse).message();
    // The server has no route for missing.srs, so that download fails after first.srs has been
    // written. The error names the failed file, and the earlier one is kept.
    EXPECT_EQ(failure<RuleSetDownloadError>(
                  model->downloadRuleSets(settingsWith({first, missing}), RuleSetRefresh::missing)),
              "missing.srs：" + invalidResponse);
    EXPECT_EQ(readFile(fileOf(first)), binaryFile);
    EXPECT_FALSE(fs::exists(fileOf(missing)));
    EXPECT_EQ(failure<RuleSetDownloadError>(
                  model->downloadRuleSets(settingsWith({first, bad}), RuleSetRefresh::missing)),
              "bad.srs：规则集内容无法识别。");
    EXPECT_FALSE(fs::exists(fileOf(bad)));
    // Although first.srs was written, no event is recorded, because neither pass reached its end.
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(model->updatingRuleSets());
}

TEST_F(RuleSetsTest, unwritableTargetFailsWithTheFileSystemErrorAndKeepsItsContent) {
    server.route("/a.srs", respond::with(200, binaryFile));
    const RouteRule target = rule(RuleKind::ruleSet, server.url("/a.srs"));
    // A folder with something in it stands where the file belongs, so the finished download cannot
    // take its place. The forced pass makes sure the download is attempted whatever is found at
    // that path.
    fs::create_directories(fileOf(target) / "inside");
    EXPECT_THROW(download(settingsWith({target}), RuleSetRefresh::all), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(fileOf(target) / "inside"));
    EXPECT_FALSE(model->updatingRuleSets());
    EXPECT_TRUE(events().empty());
}

// The settings are not saved yet: a rule that would not pass the save's check names no file
// and starts no download.
TEST_F(RuleSetsTest, uncheckedRulesAreRefusedBeforeAnyDownload) {
    useFake();
    // In turn: a geoip code that would lead out of the folder, one in capitals, an address without
    // TLS, and one with a user name in it.
    for (const RouteRule& refused : {rule(RuleKind::geoip, "../../profiles"), rule(RuleKind::geoip, "CN"),
                                     rule(RuleKind::ruleSet, "http://rules.example/a.srs"),
                                     rule(RuleKind::ruleSet, "https://user@rules.example/a.srs")}) {
        SCOPED_TRACE(refused.value);
        EXPECT_THROW(download(settingsWith({refused})), clientcore::ClientCoreError);
    }
    EXPECT_TRUE(fake.calls.empty());
    // is_empty() throws for a path that does not exist, so this also shows that the folder was
    // created before the rules were refused.
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_FALSE(model->updatingRuleSets());
}

TEST_F(RuleSetsTest, secondPassFailsAtOnceAndLeavesTheRunningOneAlone) {
    useFake();
    fake.answers.push_back(Fetch::heldContent(binaryFile));
    const ClientSettings settings = settingsWith({rule(RuleKind::ruleSet, "https://rules.example/a.srs")});
    // Not awaited yet: the pass runs up to the held answer and then returns control, with the flag
    // already set.
    QCoro::Task<std::string> running = model->downloadRuleSets(settings, RuleSetRefresh::missing);
    EXPECT_TRUE(model->updatingRuleSets());
    // The second pass asks for all files, but the one already running is reason enough to refuse
    // it, before any fetch.
    EXPECT_EQ(failure(model->downloadRuleSets(settings, RuleSetRefresh::all)),
              SubscriptionError(SubscriptionError::Case::staleUpdate).message());
    // The refused pass must not clear a flag it did not set; otherwise the running pass would look
    // finished and a third could start beside it.
    EXPECT_TRUE(model->updatingRuleSets());
    EXPECT_EQ(fake.calls.size(), 1u);
    // Lets the first call's answer through, so the original pass can end normally with its own
    // summary.
    fake.release(0);
    EXPECT_EQ(test::waitFor(std::move(running)), "已下载：a.srs");
    EXPECT_FALSE(model->updatingRuleSets());
}

}  // namespace
}  // namespace tavorin::testing
