// The routing and DNS page: what it loads, every outcome of its save (rule sets from the
// local TLS server), a save that outlives its page, and the widget offscreen.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "AppModelFixture.h"
#include "FakeSubscriptionFetch.h"
#include "Kit/PelluxTheme.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"
#include "Screens/Configuration/RoutingSettingsView.h"
#include "Shell/Home/RoutingCardLogic.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/RuleText.h"
#include "clientcore/support/Unicode.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

namespace respond = test::respond;

// Expected whole when nothing was downloaded, and as the last line when a rule set report comes
// before it.
const std::string saved = "配置已保存，下次连接生效。";
const std::string invalidSettings = "DNS 地址或规则无效。加密 DNS 使用域名时需要填写引导 DNS 的 IP。";

// Runs the page's logic against a real model, settings file and local TLS server. The certificate
// authority is made once for the suite, before the first fixture is constructed, because the
// server member takes it in its initialiser. The server and the model are new for each test.
class RoutingSettingsTest : public AppModelTest {
   protected:
    static void SetUpTestSuite() { authority = new test::TestCertificateAuthority(); }
    static void TearDownTestSuite() {
        delete authority;
        authority = nullptr;
    }
    void SetUp() override {
        AppModelTest::SetUp();
        model = makeModel();
        useServer();
    }
    // Members outlive TearDown, so the model is released by hand before the base fixture is torn
    // down.
    void TearDown() override {
        model.reset();
        AppModelTest::TearDown();
    }

    // A page as a push makes it, after the stored settings were replaced by these.
    std::unique_ptr<RoutingSettingsLogic> page(std::optional<ClientSettings> settings = std::nullopt) {
        // The settings go through the file and a new model, so the page shows what was really
        // loaded. The new model has no fetch yet, hence the second useServer. Since the model is
        // replaced, a page from an earlier call must not be in use any more.
        if (settings) {
            ProfileSnapshot snapshot = model->snapshot();
            snapshot.settings = *settings;
            store(snapshot);
            model = makeModel();
            useServer();
        }
        return std::make_unique<RoutingSettingsLogic>(*model, false);
    }
    void useServer() {
        // The transfer settings come from the test authority and are captured by value, so the
        // operation does not depend on this local. Each download gets its own fetcher with the
        // rule set size limit.
        const TransferSettings transfer = authority->transferSettings();
        model->setRuleSetFetch([transfer](std::string url, CancellationToken token) {
            return SubscriptionFetcher(SubscriptionFetcher::ruleSetLimit, transfer)
                .fetch(std::move(url), std::move(token));
        });
    }
    std::string save(RoutingSettingsLogic& logic, RuleSetRefresh refresh = RuleSetRefresh::missing) {
        test::waitFor(logic.save(refresh));
        EXPECT_FALSE(logic.saving());
        return logic.message().value_or("<none>");
    }
    // The file name is derived from the parsed rule, and only the first rule of the text counts.
    // Text without a rule makes at(0) throw.
    fs::path ruleSetFile(const std::string& rules) const {
        return root / "shared" / "RuleSets" / RuleSetFiles::fileName(RuleText::parse(rules).rules.at(0));
    }

    static test::TestCertificateAuthority* authority;
    test::TlsTestServer server{*authority};
    std::unique_ptr<AppModel> model;
};

test::TestCertificateAuthority* RoutingSettingsTest::authority = nullptr;

TEST_F(RoutingSettingsTest, LoadsTheStoredSettingsAsTheyAre) {
    ClientSettings settings;
    // The leading space must survive loading; trimming belongs to the save.
    settings.dnsServer = " https://dns.example/dns-query";
    settings.bootstrapDNS = "1.1.1.1";
    settings.rules = RuleText::parse("DOMAIN-SUFFIX,example.org,PROXY\nGEOIP,cn,DIRECT").rules;
    settings.finalAction = RuleAction::direct;
    auto logic = page(settings);
    EXPECT_EQ(logic->dns(), " https://dns.example/dns-query");
    EXPECT_EQ(logic->bootstrap(), "1.1.1.1");
    // The editor's text is written anew from the parsed rules: the country code comes back in
    // capitals and the final action becomes a closing FINAL line.
    EXPECT_EQ(logic->rulesText(), "DOMAIN-SUFFIX,example.org,PROXY\nGEOIP,CN,DIRECT\nFINAL,DIRECT");
    // An absent bootstrap address is shown as an empty field.
    EXPECT_EQ(page(ClientSettings())->bootstrap(), "");
}

TEST_F(RoutingSettingsTest, MissingRuleSetsAreCountedInRuleModeOnly) {
    ClientSettings settings;
    // Four rules but two missing files: a.txt is named twice and counts once, b.txt is the second,
    // and GEOIP,private needs none.
    settings.rules =
        RuleText::parse("RULE-SET," + server.url("/a.txt") + ",REJECT\nRULE-SET," + server.url("/a.txt") +
                        ",DIRECT\nGEOIP,private,DIRECT\nRULE-SET," + server.url("/b.txt") + ",PROXY")
            .rules;
    EXPECT_EQ(page(settings)->message(), "有 2 个规则集尚未下载，请点“更新规则集”。");
    // The same rules with the same files missing give no message in global mode.
    settings.mode = RoutingMode::global;
    EXPECT_EQ(page(settings)->message(), std::nullopt);
}

TEST_F(RoutingSettingsTest, SavesWhatParsesAndSaysWhyItRefusesTheRest) {
    struct Case {
        std::string name;
        std::string dns;
        std::string bootstrap;
        std::string rules;
        std::string message;
        bool stores;
    };
    const std::vector<Case> cases{
        {"empty text", "1.1.1.1", "", "", saved, true},
        {"comments and blank lines", "1.1.1.1", "  ", "# a\n\n// b\n   \n", saved, true},
        {"a second final line", "1.1.1.1", "", "MATCH,direct\n\nFINAL,proxy", "第 3 行：FINAL 只能出现一次",
         false},
        {"DoH by name without bootstrap", "https://dns.google/dns-query", " ", "", invalidSettings, false},
        {"DoH by name with bootstrap", "https://dns.google/dns-query", " 8.8.8.8 ", "", saved, true},
        {"GEOIP,LAN needs no file", "1.1.1.1", "", "GEOIP,LAN,DIRECT\nGEOIP,private,DIRECT", saved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is compared byte for byte, so a refused save may not even rewrite it with equal
        // settings.
        const std::string before = fileBytes();
        auto logic = page();
        logic->setDNS(c.dns);
        logic->setBootstrap(c.bootstrap);
        logic->setRulesText(c.rules);
        EXPECT_EQ(save(*logic), c.message);
        EXPECT_EQ(logic->messageTone(), c.stores ? FormMessageTone::result : FormMessageTone::error);
        if (!c.stores) {
            EXPECT_EQ(fileBytes(), before);
            continue;
        }
        const ClientSettings stored = this->stored().settings;
        const RuleText::Parsed parsed = RuleText::parse(c.rules);
        EXPECT_EQ(stored.dnsServer, clientcore::unicode::trimmed(c.dns));
        EXPECT_EQ(stored.bootstrapDNS, c.bootstrap.find_first_not_of(' ') == std::string::npos
                                           ? std::nullopt
                                           : std::optional(clientcore::unicode::trimmed(c.bootstrap)));
        EXPECT_EQ(stored.rules.size(), parsed.rules.size());
        EXPECT_EQ(stored.finalAction, parsed.finalAction);
    }
    // None of the cases names a rule set, so no save had a reason to contact the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RoutingSettingsTest, TheModeStaysAndTheTrimmedDNSComesBackOnTheNextPush) {
    ClientSettings settings;
    // The page has no field for the mode, so its save has to carry over the stored one instead of
    // writing a default.
    settings.mode = RoutingMode::global;
    auto logic = page(settings);
    logic->setDNS("  9.9.9.9 \n");
    EXPECT_EQ(save(*logic), saved);
    EXPECT_EQ(stored().settings.mode, RoutingMode::global);
    // A page made from the same model reads the trimmed address, so the save updated the model in
    // memory too.
    EXPECT_EQ(page()->dns(), "9.9.9.9");
}

// A second save stands against what the first stored: a field put back as it was loaded is
// a change again.
TEST_F(RoutingSettingsTest, ASecondSaveStoresAFieldPutBackAsItWasLoaded) {
    auto logic = page();
    const std::string loaded = logic->dns();
    logic->setDNS("9.9.9.9");
    EXPECT_EQ(save(*logic), saved);
    logic->setDNS(loaded);
    EXPECT_EQ(save(*logic), saved);
    EXPECT_EQ(stored().settings.dnsServer, loaded);
    // File and model are checked separately, since either could keep the older address alone.
    EXPECT_EQ(model->snapshot().settings.dnsServer, loaded);
}

TEST_F(RoutingSettingsTest, RuleSetsAreDownloadedAndAFailedDownloadStillSaves) {
    server.route("/lists/ads.txt", respond::with(200, "ads.example\ntrack.example\n"));
    const std::string good = "RULE-SET," + server.url("/lists/ads.txt") + ",REJECT";
    // This path gets no route on the server, so its download fails.
    const std::string gone = "RULE-SET," + server.url("/lists/gone.txt") + ",REJECT";

    auto logic = page();
    logic->setRulesText(good);
    // The count is of entries in the list: the body has two lines, so two.
    EXPECT_EQ(save(*logic), "已下载：ads.txt 2 条\n" + saved);
    EXPECT_TRUE(fs::exists(ruleSetFile(good)));
    EXPECT_EQ(stored().settings.rules.size(), 1u);

    // Present files are fetched again only when forced.
    const std::size_t fetched = server.requestCount();
    EXPECT_EQ(save(*logic), "规则集均已就绪。\n" + saved);
    EXPECT_EQ(server.requestCount(), fetched);
    EXPECT_EQ(save(*logic, RuleSetRefresh::all), "已下载：ads.txt 2 条\n" + saved);
    // Exactly one request more: the forced refresh fetches the single rule set once.
    EXPECT_EQ(server.requestCount(), fetched + 1);

    // The good file is already there, so only the failing one is fetched and named in the message.
    logic->setRulesText(good + "\n" + gone);
    // The reason's own full stop is not doubled.
    std::string reason = SubscriptionError(SubscriptionError::Case::invalidResponse).message();
    ASSERT_TRUE(reason.ends_with("。"));
    // The full stop takes several bytes in UTF-8; cutting its whole length avoids leaving half a
    // character behind.
    reason.resize(reason.size() - std::string_view("。").size());
    EXPECT_EQ(save(*logic),
              "规则集下载失败：gone.txt：" + reason + "。配置已保存，可稍后再点“更新规则集”。\n" + saved);
    // The settings are stored, yet the failed download decides the tone.
    EXPECT_EQ(logic->messageTone(), FormMessageTone::error);
    EXPECT_EQ(stored().settings.rules.size(), 2u);
    EXPECT_FALSE(fs::exists(ruleSetFile(gone)));
    // A new page finds the failed file still missing and asks for it again.
    EXPECT_EQ(page()->message(), "有 1 个规则集尚未下载，请点“更新规则集”。");
}

TEST_F(RoutingSettingsTest, ARefusedSaveShowsOnlyItsOwnReason) {
    // The download would succeed if it were tried, so a report of it in front of the refusal would
    // show up in the comparison below.
    server.route("/a.txt", respond::with(200, "a.example\n"));
    model->setVpnActive(true);
    const std::string before = fileBytes();
    auto logic = page();
    logic->setRulesText("RULE-SET," + server.url("/a.txt") + ",REJECT");
    EXPECT_EQ(save(*logic), activeVPNMessage);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(RoutingSettingsTest, ASaveOutlivesItsPageAndWritesNothingIntoIt) {
    FakeSubscriptionFetch fetch;
    // The answer is held until release(0), which keeps the save waiting in its download for as
    // long as the test needs.
    fetch.answers.push_back(FakeSubscriptionFetch::heldContent("a.example\n"));
    model->setRuleSetFetch(fetch.operation());
    const std::string rules = "RULE-SET,https://rules.example/a.txt,REJECT";
    auto logic = page();
    logic->setRulesText(rules);
    // The task is kept, not awaited, so the page can be destroyed while the save is under way.
    QCoro::Task<void> running = logic->save();
    EXPECT_TRUE(logic->saving());
    ASSERT_TRUE(test::waitUntil([&] { return model->updatingRuleSets(); }));  // the text was read
    // The page goes while the download is still held; everything after release(0) has to work
    // without it.
    logic.reset();
    fetch.release(0);
    test::waitFor(std::move(running));
    EXPECT_FALSE(model->updatingRuleSets());
    // With no page left to ask, the outcome is read from the settings file and the rule set file.
    EXPECT_EQ(stored().settings.rules.size(), 1u);
    EXPECT_TRUE(fs::exists(ruleSetFile(rules)));
}

// The page owns its DNS and rules, home the mode: a mode chosen while the page's save waits
// for a rule set is what the model and the file keep.
TEST_F(RoutingSettingsTest, AModeChosenOnHomeDuringTheSaveStays) {
    FakeSubscriptionFetch fetch;
    fetch.answers.push_back(FakeSubscriptionFetch::heldContent("a.example\n"));
    model->setRuleSetFetch(fetch.operation());
    auto logic = page();
    logic->setRulesText("RULE-SET,https://rules.example/a.txt,REJECT");
    QCoro::Task<void> running = logic->save();
    ASSERT_TRUE(test::waitUntil([&] { return model->updatingRuleSets(); }));
    // The mode change runs to its end while the page's save is still held, so the save began with
    // the older mode.
    test::waitFor(chooseRoutingMode(*model, RoutingMode::global));
    EXPECT_EQ(model->error(), std::nullopt);
    fetch.release(0);
    test::waitFor(std::move(running));
    EXPECT_EQ(logic->message(), "已下载：a.txt 1 条\n" + saved);
    // Had the save written back the settings it started from, the mode would be lost here or in
    // the file.
    EXPECT_EQ(model->snapshot().settings.mode, RoutingMode::global);
    EXPECT_EQ(stored().settings.mode, RoutingMode::global);
    EXPECT_EQ(stored().settings.rules.size(), 1u);
}

TEST_F(RoutingSettingsTest, TheRulesAreReadOffTheMainThreadAndAPageThatGoesMeanwhileStillSaves) {
    auto logic = page();
    logic->setRulesText("DOMAIN,a.example,DIRECT\nFINAL,REJECT");
    QCoro::Task<void> running = logic->save();
    EXPECT_TRUE(logic->saving());
    // No event loop runs between save() and reset(), so the page is gone before the parsed rules
    // can return to the main thread.
    EXPECT_FALSE(logic->message().has_value());  // still being read
    logic.reset();
    test::waitFor(std::move(running));
    EXPECT_EQ(stored().settings.rules.size(), 1u);
    EXPECT_EQ(stored().settings.finalAction, RuleAction::reject);
}

TEST_F(RoutingSettingsTest, ThePageKeepsItsEditsWhenItComesBackIntoView) {
    RoutingSettingsView view(*model, false);
    view.resize(540, 900);
    view.show();
    auto* rules = view.findChild<QPlainTextEdit*>("rulesEditor");
    ASSERT_NE(rules, nullptr);
    EXPECT_GE(rules->minimumHeight(), 220);
    EXPECT_TRUE(rules->font().fixedPitch());
    // Nothing is saved, so the text exists only in the page; reloading the stored settings on show
    // would wipe it.
    QTest::keyClicks(rules, "DOMAIN,a.example,DIRECT");
    // A tab switch or a minimised window hides the page and shows it again.
    view.hide();
    view.show();
    EXPECT_EQ(rules->toPlainText(), "DOMAIN,a.example,DIRECT");
    EXPECT_EQ(view.logic().rulesText(), "DOMAIN,a.example,DIRECT");
}

TEST_F(RoutingSettingsTest, TheWidgetShowsExamplesBusyStatesAndTheMessage) {
    FakeSubscriptionFetch fetch;
    fetch.answers.push_back(FakeSubscriptionFetch::heldContent("a.example\n"));
    model->setRuleSetFetch(fetch.operation());
    RoutingSettingsView view(*model, false);
    view.resize(540, 900);
    // Shown first, because isVisible() is false for every child of a hidden window.
    view.show();
    auto* examples = view.findChild<QPushButton*>("ruleExamples");
    auto* block = view.findChild<QLabel*>("ruleExamplesBlock");
    auto* update = view.findChild<QPushButton*>("updateRuleSets");
    auto* updating = view.findChild<QProgressBar*>("updatingRuleSets");
    auto* saveButton = view.findChild<QPushButton*>("saveSettings");
    auto* message = view.findChild<QLabel*>("settingsMessage");
    ASSERT_TRUE(examples && block && update && updating && saveButton && message);
    EXPECT_FALSE(block->isVisible());
    QTest::mouseClick(examples, Qt::LeftButton);
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(block->text(),
              "DOMAIN,example.com,DIRECT\nDOMAIN-SUFFIX,example.org,PROXY\nDOMAIN-KEYWORD,ads,REJECT\n"
              "IP-CIDR,10.0.0.0/8,DIRECT\nGEOIP,CN,DIRECT\nRULE-SET,https://…/list.txt,REJECT\nFINAL,PROXY");
    EXPECT_FALSE(message->isVisible());

    auto* bootstrap = view.findChild<QLineEdit*>("bootstrapDNS");
    ASSERT_NE(bootstrap, nullptr);
    // A lone space in the optional field must count as no address and not make the save fail.
    QTest::keyClicks(bootstrap, " ");
    view.findChild<QPlainTextEdit*>("rulesEditor")
        ->setPlainText("RULE-SET,https://rules.example/a.txt,REJECT");
    QTest::mouseClick(update, Qt::LeftButton);
    // The button disappears with the click itself, before the download has begun.
    EXPECT_FALSE(saveButton->isVisible());
    // From here the held download keeps the page in its updating state, so the checks below do not
    // race with its end.
    ASSERT_TRUE(test::waitUntil([&] { return view.logic().updatingRuleSets(); }));
    EXPECT_TRUE(updating->isVisible());
    EXPECT_FALSE(update->isVisible());
    EXPECT_FALSE(saveButton->isVisible());  // the save shows its spinner instead
    fetch.release(0);
    ASSERT_TRUE(test::waitUntil([&] { return !view.logic().saving(); }));
    EXPECT_TRUE(update->isVisible());
    EXPECT_TRUE(saveButton->isVisible());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text().toStdString(), "已下载：a.txt 1 条\n" + saved);
    // A result is drawn in the secondary colour, while a refusal is drawn in red.
    EXPECT_EQ(message->palette().color(QPalette::WindowText), SystemColors::secondary());
}

// At the page's default size the line under the save button is below the fold: a refusal
// scrolls it into view. The address fields are the kit's glass fields.
TEST_F(RoutingSettingsTest, ARefusedSaveShowsItsLineInViewAtTheDefaultSize) {
    RoutingSettingsView view(*model, false);
    view.resize(860, 780);
    view.show();
    for (const char* name : {"dnsServer", "bootstrapDNS"}) {
        auto* field = view.findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_FALSE(field->hasFrame()) << name;
    }
    view.findChild<QPushButton*>("ruleExamples")->click();  // a longer page
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Starting at the top means that a position above zero at the end can only come from the
    // refusal's own scrolling.
    scroll->verticalScrollBar()->setValue(0);
    view.findChild<QPlainTextEdit*>("rulesEditor")->setPlainText("FOO,a.example,DIRECT");
    view.findChild<QPushButton*>("saveSettings")->click();
    auto* message = view.findChild<QLabel*>("settingsMessage");
    ASSERT_TRUE(test::waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->text(), "第 1 行：未知规则类型 FOO");
    EXPECT_EQ(message->palette().color(QPalette::WindowText), SystemColors::red());
    // The reason is also given to assistive technology, in the same words.
    EXPECT_EQ(message->accessibleDescription(), message->text());
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    // The label's rectangle is moved into viewport coordinates, so the check demands the whole
    // line in view, not just its upper edge.
    const QRect line(message->mapTo(scroll->viewport(), QPoint(0, 0)), message->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(line))
        << line.y() << " in " << scroll->viewport()->height();
}

}  // namespace
}  // namespace tavorin::testing
