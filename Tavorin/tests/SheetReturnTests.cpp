// Return and Esc in the sheets with text fields, offscreen: Return in a single-line field does
// what the sheet's primary button does, with its checks and messages, and the sheet stays open
// on a refusal; where the field takes Return itself, or the primary cannot act, nothing else
// happens. Esc cancels and saves nothing.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "AppModelFixture.h"
#include "Editors/Connection/ConnectionEditorView.h"
#include "Editors/Gateway/EnterpriseAuthView.h"
#include "Editors/Group/GroupEditorView.h"
#include "FakeSubscriptionFetch.h"
#include "Shell/Import/ImportView.h"
#include "Shell/Import/SubscriptionImportView.h"
#include "State/ClientFeatures.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Fetch = FakeSubscriptionFetch;
using Field = EnterpriseChallenge::Field;

// A missing widget is reported here with its identifier and returned as null, so callers need only
// stop.
template <typename T>
T* control(QWidget& root, const QString& identifier) {
    T* found = root.findChild<T*>(identifier);
    EXPECT_NE(found, nullptr) << identifier.toStdString();
    return found;
}

void type(QWidget& sheet, const QString& identifier, const QString& text) {
    auto* field = control<QLineEdit>(sheet, identifier);
    if (field == nullptr) return;
    // A line edit selects its whole text when it gets the focus by Tab, so the typing replaces
    // what was there. A field that has the focus already gets no new focus event, and the typing
    // goes in at the cursor: ".net" after "vless.example.com" gives "vless.example.com.net".
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, text);
}

void choose(QWidget& sheet, const QString& identifier, const QString& label) {
    auto* picker = control<QComboBox>(sheet, identifier);
    if (picker == nullptr) return;
    const int index = picker->findText(label);
    // Leaves this function only; the failure is recorded and the caller goes on.
    ASSERT_GE(index, 0) << label.toStdString();
    picker->setCurrentIndex(index);
    // Setting the index from code does not send activated, which Qt keeps for the user's choice,
    // so it is sent here for the handlers that wait for it.
    Q_EMIT picker->activated(index);
}

class SheetReturnTest : public AppModelTest {
   protected:
    // done: the primary's work is done and the sheet closed; handedOver: done, the sheet left
    // for its owner to close.
    enum class Outcome { done, handedOver, refused, nothing };

    // One sheet and what Return is expected to do in it. The functions are called by the test and
    // not when the row is built: results for the count before, then open, then fill, then the
    // typing, and results again after the key.
    struct Case {
        const char* name;
        std::function<QDialog*()> open;
        std::function<void(QDialog&)> fill;  // the other fields, before the one under test
        QString field;                       // focused, typed into, then Return
        QString typed;
        Outcome outcome;
        QString error;                 // the refusal's line, when refused
        std::function<int()> results;  // what the primary made so far (saved, submitted)
    };

    void SetUp() override {
        AppModelTest::SetUp();
        // Switched on before the features are built from these preferences, because the
        // subscription rows need it.
        flags.setBoolean(preferencekeys::subscriptions, true);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        // The subscriptions are fetched through the fake, so the answers come from the tests and
        // not from a network.
        model = std::make_unique<AppModel>(storeURL, fetch.operation());
        window.resize(860, 780);
        window.show();
        // The sheets are opened over this window and wait to become active themselves, so it has
        // to be active first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    int nodes() const { return static_cast<int>(model->snapshot().nodes.size()); }
    int groups() const { return static_cast<int>(model->snapshot().groups.size()); }
    int subscriptions() const { return static_cast<int>(model->snapshot().subscriptions.size()); }

    QDialog* show(QDialog* sheet) {
        // open() returns at once, where exec() would hold the test until the sheet is closed.
        sheet->open();
        sheet->activateWindow();
        // Key presses are checked against the focus widget, and that belongs to the active window,
        // so the sheet must be active before anything is typed.
        EXPECT_TRUE(test::waitUntil([sheet] { return QApplication::activeWindow() == sheet; }));
        return sheet;
    }
    QDialog* connectionEditor() {
        return show(new ConnectionEditorView(*model, *features, false, std::nullopt, &window));
    }
    // The callback that takes the answers only counts them and does not close the sheet, as its
    // owner would. That is why the row that succeeds expects handedOver and not done.
    QDialog* gatewayAuthentication(std::vector<Field> fields) {
        return show(new EnterpriseAuthView(
            {"c1", std::move(fields)},
            [this](const std::string&, const std::map<std::string, std::string>&) { ++submitted; }, [] {},
            &window));
    }

    // Built anew at each call. The functions in the rows reach into the fixture, so a row must not
    // outlive its test.
    std::vector<Case> cases() {
        const auto noFill = [](QDialog&) {};
        const auto vless = [](QDialog& sheet) {
            choose(sheet, QStringLiteral("connectionProtocol"), QStringLiteral("VLESS"));
            type(sheet, QStringLiteral("connectionHost"), QStringLiteral("vless.example.com"));
        };
        const auto hostAndAdvanced = [](QDialog& sheet) {
            type(sheet, QStringLiteral("connectionHost"), QStringLiteral("proxy.example.com"));
            // Opens the advanced settings, where the row that uses this then types the name.
            sheet.findChild<QPushButton*>(QStringLiteral("connectionAdvanced"))->click();
        };
        // Each row names the count its primary button should raise, so a row for groups is not
        // disturbed by a change in the nodes.
        const auto nodeCount = [this] { return nodes(); };
        const auto groupCount = [this] { return groups(); };
        const auto subscriptionCount = [this] { return subscriptions(); };
        const auto submissions = [this] { return submitted; };
        const Field otp{"otp", "OTP", Field::Kind::text, std::nullopt};
        const Field pin{"pin", "PIN", Field::Kind::text, std::nullopt};
        // Keeps only the pointer, which is fine for the string literals passed below.
        const auto fillSubscription = [](const char* address) {
            return [address](QDialog& sheet) {
                type(sheet, QStringLiteral("subscriptionURL"), QString::fromLatin1(address));
            };
        };
        return {
            {"the editor's host saves",
             [this] { return connectionEditor(); },
             noFill,
             QStringLiteral("connectionHost"),
             QStringLiteral("proxy.example.com"),
             Outcome::done,
             {},
             nodeCount},
            {"the editor's host is refused without a user name", [this] { return connectionEditor(); },
             [](QDialog& sheet) { sheet.findChild<QCheckBox*>(QStringLiteral("connectionAuth"))->click(); },
             QStringLiteral("connectionHost"), QStringLiteral("proxy.example.com"), Outcome::refused,
             QStringLiteral("请填写认证用户名。"), nodeCount},
            {"the editor's UUID saves",
             [this] { return connectionEditor(); },
             vless,
             QStringLiteral("connectionPassword"),
             QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"),
             Outcome::done,
             {},
             nodeCount},
            {"the editor's missing UUID is refused", [this] { return connectionEditor(); }, vless,
             QStringLiteral("connectionHost"), QStringLiteral(".net"), Outcome::refused,
             QStringLiteral("新建或更换协议、网关及认证范围后，请重新填写密码或 UUID。"), nodeCount},
            {"the advanced settings' name saves",
             [this] { return connectionEditor(); },
             hostAndAdvanced,
             QStringLiteral("connectionName"),
             QStringLiteral("Office"),
             Outcome::done,
             {},
             nodeCount},
            {"the new group's name creates it",
             [this] { return show(new GroupEditorView(*model, *features, std::nullopt, &window)); },
             [](QDialog& sheet) {
                 // Takes the first node with the keyboard: row 0 is made current and Space picks
                 // it. The tests import a node before the loop, otherwise there would be no row to
                 // pick.
                 auto* list = sheet.findChild<QListView*>(QStringLiteral("groupNodes"));
                 list->setFocus(Qt::TabFocusReason);
                 list->setCurrentIndex(list->model()->index(0, 0));
                 QTest::keyClick(list, Qt::Key_Space);
             },
             QStringLiteral("groupName"),
             QStringLiteral("Asia"),
             Outcome::done,
             {},
             groupCount},
            {"the new group's name is refused without a member",
             [this] { return show(new GroupEditorView(*model, *features, std::nullopt, &window)); }, noFill,
             QStringLiteral("groupName"), QStringLiteral("Asia"), Outcome::refused,
             QString::fromStdString(emptyGroupMessage), groupCount},
            {"a group name of blanks saves nothing",
             [this] { return show(new GroupEditorView(*model, *features, std::nullopt, &window)); },
             noFill,
             QStringLiteral("groupName"),
             QStringLiteral("   "),
             Outcome::nothing,
             {},
             groupCount},
            {"the subscription's name imports it",
             [this] {
                 // One answer is queued just before the sheet opens, for the one fetch this row
                 // makes. The row with the plain address queues none, as it is refused.
                 fetch.answers.push_back(Fetch::content(ssLink));
                 return show(new SubscriptionImportView(*model, *features, "", &window));
             },
             fillSubscription("https://x.example/s"),
             QStringLiteral("subscriptionName"),
             QStringLiteral("Sub"),
             Outcome::done,
             {},
             subscriptionCount},
            {"the subscription's name refuses a plain address",
             [this] { return show(new SubscriptionImportView(*model, *features, "", &window)); },
             fillSubscription("http://x.example/s"), QStringLiteral("subscriptionName"),
             QStringLiteral("Sub"), Outcome::refused,
             QString::fromStdString(SubscriptionError(SubscriptionError::Case::invalidURL).message()),
             subscriptionCount},
            {"the gateway's answer continues",
             [this, otp] { return gatewayAuthentication({otp}); },
             noFill,
             QStringLiteral("enterpriseField-otp"),
             QStringLiteral("123456"),
             Outcome::handedOver,
             {},
             submissions},
            {"the gateway waits for every answer",
             [this, otp, pin] {
                 // Two answers are asked for and only the first is typed, so the primary button
                 // cannot act and Return must do nothing.
                 return gatewayAuthentication({otp, pin});
             },
             noFill,
             QStringLiteral("enterpriseField-otp"),
             QStringLiteral("123456"),
             Outcome::nothing,
             {},
             submissions},
        };
    }

    // Members go in reverse order, so the window, with any sheet a failed check left on it, is
    // destroyed before the model and features that the sheet was given.
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    Fetch fetch;
    std::unique_ptr<AppModel> model;
    QWidget window;
    int submitted = 0;
};

// The error line of each sheet, found by its identifier.
QLabel* errorLine(QDialog& sheet) {
    // A sheet is expected to have at most one of these; without any the answer is null, which the
    // refused rows assert against.
    for (const char* name : {"connectionError", "groupError", "subscriptionError"})
        if (auto* line = sheet.findChild<QLabel*>(QString::fromLatin1(name))) return line;
    return nullptr;
}

TEST_F(SheetReturnTest, ReturnInAFieldDoesWhatThePrimaryButtonDoes) {
    // A group needs a node to hold.
    ASSERT_NO_THROW(test::waitFor(model->importText(ssLink)));
    for (const Case& sheetCase : cases()) {
        SCOPED_TRACE(sheetCase.name);
        // The model is shared by the rows and keeps what earlier ones saved, so only the
        // difference counts: with 1 node before, a row that saves must end with 2.
        const int before = sheetCase.results();
        // Becomes null when the sheet deletes itself on closing, so the checks below can ask for
        // it and the delete at the end does no harm then.
        QPointer<QDialog> sheet = sheetCase.open();
        ASSERT_TRUE(sheet);
        sheetCase.fill(*sheet);
        type(*sheet, sheetCase.field, sheetCase.typed);
        auto* field = sheet->findChild<QLineEdit*>(sheetCase.field);
        ASSERT_NE(field, nullptr);
        // With the focus elsewhere the key would test another widget, so the row stops here.
        ASSERT_EQ(QApplication::focusWidget(), field);
        // Read back and not taken from the row, since the field can hold more than was typed last.
        const QString edit = field->text();
        QTest::keyClick(field, Qt::Key_Return);
        switch (sheetCase.outcome) {
            case Outcome::done:
                // Waited for, as the work may end after the key press has returned. Both the
                // result and the closing are needed: a sheet that closes without saving fails the
                // first check.
                EXPECT_TRUE(test::waitUntil([&] { return sheetCase.results() == before + 1; }));
                EXPECT_TRUE(test::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
                break;
            case Outcome::handedOver:
                // No waiting here: the answers are handed over within the key press itself.
                EXPECT_EQ(sheetCase.results(), before + 1);
                EXPECT_TRUE(sheet->isVisible());
                break;
            case Outcome::refused: {
                QLabel* error = errorLine(*sheet);
                ASSERT_NE(error, nullptr);
                // Asked relative to the sheet, because the line is there from the start and only
                // shown when something is refused.
                EXPECT_TRUE(test::waitUntil([&] { return error->isVisibleTo(sheet); }));
                EXPECT_EQ(error->text(), sheetCase.error);
                EXPECT_TRUE(sheet->isVisible());
                EXPECT_EQ(field->text(), edit) << "the edit stays";
                EXPECT_EQ(sheetCase.results(), before);
                break;
            }
            case Outcome::nothing:
                // Lets queued events run first, so a save or a closing set off by the key would
                // show in the checks.
                QCoreApplication::processEvents();
                EXPECT_TRUE(sheet->isVisible());
                EXPECT_EQ(field->text(), edit);
                EXPECT_EQ(sheetCase.results(), before);
                break;
        }
        // Removed before the next row, so that one sheet at a time can be active and hold the
        // focus.
        delete sheet;
    }
}

TEST_F(SheetReturnTest, EscCancelsAndSavesNothing) {
    ASSERT_NO_THROW(test::waitFor(model->importText(ssLink)));
    for (const Case& sheetCase : cases()) {
        // Only the rows where Return would have succeeded say anything about Esc; in the others
        // nothing would be saved anyway.
        if (sheetCase.outcome != Outcome::done && sheetCase.outcome != Outcome::handedOver) continue;
        SCOPED_TRACE(sheetCase.name);
        const int before = sheetCase.results();
        QPointer<QDialog> sheet = sheetCase.open();
        ASSERT_TRUE(sheet);
        sheetCase.fill(*sheet);
        type(*sheet, sheetCase.field, sheetCase.typed);
        // Sent to the field just typed into, from where it has to find its way up to the sheet, as
        // it does for a user.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        // The gateway's sheet stays up on Esc: only "取消连接" ends the connection attempt.
        const bool gateway = sheet->objectName() == QStringLiteral("enterpriseAuth");
        // One check for both behaviours: the gateway's sheet must still be visible and the others
        // must be closed. The count below holds for both.
        EXPECT_EQ(sheet->isVisible(), gateway);
        EXPECT_EQ(sheetCase.results(), before);
        delete sheet;
    }
}

// No button of a sheet's bar is its default: Return that reaches the sheet never falls to
// "取消", and Return in the link box is a line break.
TEST_F(SheetReturnTest, NoBarButtonIsADefaultAndTheLinkBoxTakesReturn) {
    QPointer<QDialog> sheet = show(new ImportView(*model, *features, &window));
    for (const char* name : {"cancelImport", "saveNode"}) {
        auto* button = control<QPushButton>(*sheet, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        // Both are checked because a dialog's push buttons are auto-default unless told otherwise,
        // and such a button can become the one that Return presses without being the default from
        // the start.
        EXPECT_FALSE(button->isDefault()) << name;
        EXPECT_FALSE(button->autoDefault()) << name;
    }
    auto* links = control<QPlainTextEdit>(*sheet, QStringLiteral("nodeURL"));
    links->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(links, QString::fromStdString(ssLink));
    QTest::keyClick(links, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    // Exactly one line break was added, so the key stayed in the box.
    EXPECT_EQ(links->toPlainText(), QString::fromStdString(ssLink) + QLatin1Char('\n'));
    // This test imports nothing beforehand, so any node here would have been saved by the Return.
    EXPECT_TRUE(model->snapshot().nodes.empty());
    delete sheet;
}

}  // namespace
}  // namespace tavorin::testing
