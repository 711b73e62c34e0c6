// The about tab: the version text, the language's name, the feature rows by the subscription
// flag (switched while shown), the licence note, and the privacy page pushed and popped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "BuildInfo.h"
#include "Kit/GlassForm.h"
#include "Kit/PageStack.h"
#include "Screens/About/AboutLogic.h"
#include "Screens/About/AboutView.h"
#include "Screens/Configuration/SettingsRow.h"
#include "Screens/Privacy/PrivacySupportView.h"
#include "State/ClientFeatures.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

// Checks the about tab at two levels: first the texts that AboutLogic returns, called directly,
// then a real AboutView driven by clicks and keys. The fixture stands a fake managed service
// behind ClientFeatures, so a test changes the subscription flag the way the app sees it change,
// through a fetched configuration, while the view stays open. Widgets are looked up by object
// name, so renaming one in the view breaks the test that uses it.
TEST(AboutLogicTest, VersionShowsADashForAMissingPart) {
    EXPECT_EQ(AboutLogic::version("1.2.0", ""), "1.2.0 (–)");
    EXPECT_EQ(AboutLogic::version("1.2.0", "45"), "1.2.0 (45)");
    EXPECT_EQ(AboutLogic::version("", ""), "– (–)");
}

TEST(AboutLogicTest, TheBuiltVersionCarriesItsBuildNumber) {
    EXPECT_STRNE(buildinfo::buildNumber, "");
    // The dash stands for a missing part, so finding none means that both the version and the
    // build number were compiled in.
    EXPECT_EQ(AboutLogic::version().find("–"), std::string::npos) << AboutLogic::version();
}

// The first argument is the language to name, the second the language to name it in.
TEST(AboutLogicTest, LanguagesAreNamedInTheGivenLocale) {
    EXPECT_EQ(AboutLogic::languageName("zh-Hans", "en"), "Chinese (Simplified)");
    EXPECT_EQ(AboutLogic::languageName("zh-Hans", "zh"), "中文（简体）");
    EXPECT_EQ(AboutLogic::languageName("en", "zh"), "英语");
}

TEST(AboutLogicTest, TheLicenceNoteStartsWithTheCredit) {
    const std::string note = AboutLogic::licenceNote();
    EXPECT_NE(note.find("sing-box"), std::string::npos);
    EXPECT_TRUE(note.ends_with("源代码及许可证随项目提供。"));
    EXPECT_EQ(AboutLogic::engineSource().scheme(), "https");
}

class AboutTabTest : public ::testing::Test {
   protected:
    // The answer must be in place before the refresh asks for it. The refresh is asynchronous, so
    // the helper waits until it has ended; callers can then check the view straight away. With on
    // set, the body is {"managedServices":false,"subscriptions":true}.
    void switchSubscriptions(bool on) {
        service.answerJson(
            ManagedService::configPath, 200,
            std::string(R"({"managedServices":false,"subscriptions":)") + (on ? "true}" : "false}"));
        features.refresh(true);
        ASSERT_TRUE(test::waitUntil([&] { return !features.refreshing(); }));
    }
    static std::vector<std::string> titles(const AboutLogic& logic) {
        std::vector<std::string> shown;
        for (const auto& row : logic.featureRows()) shown.push_back(row.title);
        return shown;
    }

    // Declared first so that the service is there before the features are made and is destroyed
    // after them; the features also refer to the flags above them.
    test::FakeManagedService service;
    InMemoryPreferences flags;
    ClientFeatures features{flags, LaunchArguments({"tavorin"})};
};

TEST_F(AboutTabTest, TheFifthFeatureRowFollowsTheSubscriptionFlag) {
    AboutView view(features);
    view.show();
    // The label is looked up once and kept through both switches, so the view has to change its
    // text in place; rebuilding the rows would leave this pointer dangling.
    auto* fifth = view.findChild<QLabel*>("importFeatureTitle");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(titles(view.logic()),
              (std::vector<std::string>{"协议", "Shadowsocks 插件", "分流与代理组", "加密 DNS", "节点导入",
                                        "记录与自动化", "尚未提供"}));
    EXPECT_EQ(fifth->text(), "节点导入");
    switchSubscriptions(true);
    EXPECT_EQ(fifth->text(), "订阅与导入");
    // Index 4 is the fifth row, the one whose title has just changed.
    EXPECT_EQ(view.logic().featureRows().at(4).detail,
              "HTTPS 订阅（文本、Base64、Clash YAML）、二维码、文件");
    EXPECT_EQ(view.logic().featureRows().at(5).detail,
              "请求记录、流量统计、节点测速、按 Wi-Fi / 有线网络自动连接");
    switchSubscriptions(false);
    EXPECT_EQ(fifth->text(), "节点导入");
}

TEST_F(AboutTabTest, RowsShowTheVersionAndLanguageAndPushThePrivacyPage) {
    // Declared before the view, because the callback keeps a reference to it.
    bool accountAsked = false;
    AboutView view(features, [&accountAsked](GlassForm&, PageStack&) { accountAsked = true; });
    view.show();
    EXPECT_TRUE(accountAsked);
    EXPECT_EQ(view.findChild<QLabel*>("appVersion")->text().toStdString(), "版本 " + AboutLogic::version());
    auto* language = view.findChild<SettingsRow*>("appLanguage");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->detail().toStdString(), AboutLogic::currentLanguage());
    EXPECT_EQ(language->focusPolicy(), Qt::NoFocus);  // it opens nothing

    QTest::mouseClick(view.findChild<SettingsRow*>("privacySupport"), Qt::LeftButton);
    // The depth counts pushed pages, so the tab's root alone is 0.
    ASSERT_EQ(view.stack().depth(), 1);
    EXPECT_NE(qobject_cast<PrivacySupportView*>(view.stack().top()), nullptr);
    QTest::mouseClick(view.findChild<QPushButton*>("backFromPrivacySupport"), Qt::LeftButton);
    EXPECT_EQ(view.stack().depth(), 0);
}

// Esc goes back from the privacy page as "‹" does, wherever the focus is on the page, and the
// focus returns to the row that opened it; on the tab's root Esc does nothing.
TEST_F(AboutTabTest, EscGoesBackFromThePrivacyPage) {
    AboutView view(features);
    view.show();
    view.activateWindow();
    // Without an active window the application has no focus widget, and the focus checks below
    // would fail for that reason alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* row = view.findChild<SettingsRow*>("privacySupport");
    ASSERT_NE(row, nullptr);
    // Two rounds over the same view, so the second also shows that the page can be opened again
    // after Esc.
    for (const bool focusOnBack : {false, true}) {
        SCOPED_TRACE(focusOnBack ? "focus on ‹" : "focus where the push left it");
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        ASSERT_EQ(view.stack().depth(), 1);
        if (focusOnBack) view.findChild<QPushButton*>("backFromPrivacySupport")->setFocus(Qt::TabFocusReason);
        QWidget* focus = QApplication::focusWidget();
        // The push may leave the focus on no widget at all; the key then goes to the view itself.
        QTest::keyClick(focus != nullptr ? focus : &view, Qt::Key_Escape);
        EXPECT_EQ(view.stack().depth(), 0);
        EXPECT_EQ(QApplication::focusWidget(), row);
    }
    // The row still has the focus from the last round. On the root, Esc must neither change the
    // stack nor close the window.
    QTest::keyClick(row, Qt::Key_Escape);
    EXPECT_EQ(view.stack().depth(), 0);
    EXPECT_TRUE(view.isVisible());
}

}  // namespace
}  // namespace tavorin
