// The account section of "我的" over a real account store and the fake managed service: the
// name and plan lines, the signed-out row, sign-out, a failed deletion and its error line,
// and a section that goes while its sign-out runs.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Kit/GlassForm.h"
#include "Platform/FakeClock.h"
#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "Screens/Account/AccountSectionLogic.h"
#include "Screens/Account/AccountSectionView.h"
#include "State/AccountStore.h"
#include "State/ClientFeatures.h"
#include "State/SharedStorage.h"
#include "support/FakeManagedService.h"
#include "support/WaitFor.h"

namespace tavorin {
namespace {

using namespace std::chrono_literals;
using test::FakeManagedService;
namespace service = ManagedService;

// Noon UTC, so the date is the same in every time zone the tests run in.
constexpr const char* activeAccount =
    R"({"id": 7, "email": "user@example.com", "provider": "email", "plan": {"name": "Pro", "expiresAt": 1767268800000, "active": true}})";

class AccountSectionTest : public ::testing::Test {
   protected:
    // An in-memory keychain: suites run side by side, and the Secret Service's token item is
    // one for all of them.
    void SetUp() override {
        SharedStorage::setKeychain(keychain);
        form.show();
    }
    void TearDown() override { SharedStorage::setKeychain(nullptr); }

    std::unique_ptr<AccountStore> store(std::vector<std::string> arguments = {"tavorin"}) {
        return std::make_unique<AccountStore>(AppAccountAPI(), defaults,
                                              LaunchArguments(std::move(arguments)));
    }
    AccountSection* install(AccountStore& account, ClientFeatures& flags) {
        auto* section = new AccountSection(*form.addSection(), account, flags, clock);
        QCoreApplication::processEvents();  // rows added to a shown form show on the next turn
        return section;
    }
    QString text(const char* name) {
        auto* label = form.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label && label->isVisibleTo(&form) ? label->text() : QString();
    }
    bool shown(const char* name) {
        auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(&form);
    }
    void signIn(AccountStore& account, const std::string& json = activeAccount) {
        fake.signInSucceeds("tok", json);
        test::waitFor(account.login("user@example.com", "pw"));
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    FakeManagedService fake;
    InMemoryPreferences defaults;
    ClientFeatures features{defaults, LaunchArguments({"tavorin", "--ui-testing"})};
    FakeClock clock;
    GlassForm form;
};

TEST_F(AccountSectionTest, NameAndPlanLinesFollowTheRecord) {
    AccountTokenStore::remove();
    auto account = store({"tavorin", "--ui-testing", "--show-auth"});
    AccountSection* section = install(*account, features);
    EXPECT_TRUE(shown("accountSignIn"));
    EXPECT_EQ(text("accountSignInDetail"), "同步你的订阅和节点");
    EXPECT_FALSE(shown("accountEmail"));

    signIn(*account);
    EXPECT_FALSE(shown("accountSignIn"));
    EXPECT_EQ(text("accountEmail"), "user@example.com");
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    EXPECT_EQ(section->logic().planLine(chinese), "Pro · 到期 2026/1/1");
    EXPECT_TRUE(shown("accountLogout"));

    struct Case {
        const char* json;
        const char* name;
        const char* plan;
    };
    for (
        const Case& row : {
            Case{
                R"({"id": 1, "provider": "apple", "plan": {"name": "Pro", "expiresAt": 1, "active": false}})",
                "Apple 账号", "Pro · 已到期"},
            Case{R"({"id": 1, "email": "x@y.z", "provider": "email"})", "x@y.z", "暂无套餐"},
        }) {
        SCOPED_TRACE(row.json);
        signIn(*account, row.json);
        EXPECT_EQ(text("accountEmail"), row.name);
        EXPECT_EQ(text("accountPlan"), row.plan);
    }

    // A token whose record has not loaded yet.
    AccountTokenStore::save("stored");
    auto restored = store();
    AccountSectionLogic pending(*restored, features);
    EXPECT_EQ(pending.nameLine(), "已登录");
    EXPECT_EQ(pending.planLine(), "暂无套餐");
    AccountTokenStore::remove();
}

TEST_F(AccountSectionTest, WithoutSubscriptionsThereIsNoPlanLine) {
    ClientFeatures plain(defaults, LaunchArguments({"tavorin", "--ui-testing", "--no-subscriptions"}));
    auto account = store({"tavorin", "--ui-testing", "--show-auth"});
    install(*account, plain);
    EXPECT_EQ(text("accountSignInDetail"), "管理你的 Pellux 账号");
    signIn(*account);
    EXPECT_TRUE(shown("accountEmail"));
    EXPECT_FALSE(shown("accountPlan"));
}

TEST_F(AccountSectionTest, AFailedDeletionKeepsTheRowsAndItsTextUntilTheSessionChanges) {
    auto account = store({"tavorin", "--ui-testing", "--show-auth"});
    AccountSection* section = install(*account, features);
    signIn(*account);
    fake.answerFailure(service::authAccountPath, 503, "mail_unavailable");
    QTest::mouseClick(form.findChild<QPushButton*>("accountDelete"), Qt::LeftButton);
    QMessageBox* dialog = section->deletionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().startsWith("删除账户？"));
    dialog->findChild<QPushButton*>("confirmDeleteAccount")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !text("accountError").isEmpty(); }));
    EXPECT_EQ(text("accountError"), "邮件服务暂不可用，请稍后再试。");
    EXPECT_EQ(account->token(), "tok");
    EXPECT_TRUE(shown("accountLogout"));
    EXPECT_TRUE(form.findChild<QPushButton*>("accountDelete")->isEnabled());

    QTest::mouseClick(form.findChild<QPushButton*>("accountLogout"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !account->token(); }));
    EXPECT_TRUE(shown("accountSignIn"));
    signIn(*account);
    EXPECT_EQ(text("accountError"), "");
}

// By keyboard alone: Return on the sign-in row opens the sheet and Escape closes it, so the row
// opens a fresh one again; the deletion dialog opens on "取消", which Return and Escape both
// choose, and only Return on the focused destructive button deletes.
TEST_F(AccountSectionTest, TheKeyboardOpensAndClosesTheSheetAndTheDeletionDialog) {
    auto account = store({"tavorin", "--ui-testing", "--show-auth"});
    AccountSection* section = install(*account, features);
    const auto press = [](QWidget* target, Qt::Key key) {
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, key);
    };
    auto* signInRow = form.findChild<QPushButton*>("accountSignIn");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        press(signInRow, Qt::Key_Return);
        ASSERT_TRUE(
            test::waitUntil([&] { return section->authSheet() && section->authSheet()->isVisible(); }));
        QPointer<QDialog> sheet = section->authSheet();
        // Return in a filled field submits nothing: only the primary button signs in.
        QTest::keyClicks(sheet->findChild<QLineEdit*>("authEmail"), "a@b.c");
        QTest::keyClicks(sheet->findChild<QLineEdit*>("authPassword"), "pw");
        press(sheet->findChild<QLineEdit*>("authPassword"), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet && sheet->isVisible());
        EXPECT_FALSE(account->token().has_value());
        press(sheet->findChild<QLineEdit*>("authEmail"), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !sheet; }));
    }

    signIn(*account);
    auto* remove = form.findChild<QPushButton*>("accountDelete");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        press(remove, Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return section->deletionDialog() != nullptr; }));
        QMessageBox* dialog = section->deletionDialog();
        EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QPushButton*>("cancelDeleteAccount"));
        QTest::keyClick(dialog->focusWidget(), key);
        ASSERT_TRUE(test::waitUntil([&] { return section->deletionDialog() == nullptr; }));
    }
    EXPECT_EQ(account->token(), "tok");
    EXPECT_TRUE(fake.requests(service::authAccountPath).empty());

    fake.answerFailure(service::authAccountPath, 503, "mail_unavailable");
    press(remove, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return section->deletionDialog() != nullptr; }));
    press(section->deletionDialog()->findChild<QPushButton*>("confirmDeleteAccount"), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !text("accountError").isEmpty(); }));
    EXPECT_EQ(fake.requests(service::authAccountPath).size(), 1U);
}

// The window drops the tabs, and this section with them, as soon as the sign-out clears the
// session, while the sign-out task still runs.
TEST_F(AccountSectionTest, TheSectionGoingDuringSignOutIsSafe) {
    auto account = store({"tavorin", "--ui-testing", "--show-auth"});
    auto* holder = new GlassForm;
    auto* section = new AccountSection(*holder->addSection(), *account, features, clock);
    signIn(*account);
    QObject::connect(account.get(), &AccountStore::tokenChanged, holder, [holder] { delete holder; });
    QPointer<AccountSection> watched(section);
    QCoro::Task<void> running = section->logic().logout();
    test::waitFor(std::move(running));
    EXPECT_FALSE(watched);
}

}  // namespace
}  // namespace tavorin
