// The two import sheets as widgets, offscreen: controls found by their identifiers, clicked
// and typed into, down to the model's profile.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <functional>

#include "AppModelFixture.h"
#include "FakeSubscriptionFetch.h"
#include "Kit/GlassForm.h"
#include "Shell/Import/ImportLogic.h"
#include "Shell/Import/ImportView.h"
#include "Shell/Import/SubscriptionImportLogic.h"
#include "Shell/Import/SubscriptionImportView.h"
#include "State/ClientFeatures.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using Fetch = FakeSubscriptionFetch;

// Runs the import and subscription sheets as real widgets over a shown parent window and follows
// each action to the model. Controls are looked up by object name with control(), which records a
// failure and returns null when nothing matches. Effects that come within the click are checked
// straight away, while those that need the event loop are waited for with a time limit. Downloads
// come from the fixture's fetch, whose answer has to be queued before the save button is clicked.
template <typename T>
T* control(QWidget& root, const char* identifier) {
    // The search covers all descendants, so a dialog that is a child of the sheet is found through
    // the sheet too. The type must match as well as the name.
    T* found = root.findChild<T*>(QString::fromLatin1(identifier));
    // An ASSERT cannot be used in a function that returns a value, so a caller that goes on to use
    // the pointer has to expect null.
    EXPECT_NE(found, nullptr) << identifier;
    return found;
}

class ImportSheetViewTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // Set before the ClientFeatures object is built, as that object is not rebuilt later in a
        // test.
        flags.setBoolean(preferencekeys::subscriptions, true);
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        model = std::make_unique<AppModel>(storeURL, fetch.operation());
        window.resize(860, 780);
        window.show();
    }

    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    Fetch fetch;
    std::unique_ptr<AppModel> model;
    // Parent of the sheets, which are locals in the tests. They are destroyed at the end of the
    // test body, before this window, so the parent never tries to delete an object on the stack.
    QWidget window;
};

TEST_F(ImportSheetViewTest, typedLinkImportsAndClosesTheSheet) {
    ImportView sheet(*model, *features, &window);
    sheet.open();
    auto* editor = control<QPlainTextEdit>(sheet, "nodeURL");
    auto* save = control<QPushButton>(sheet, "saveNode");
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(editor, "   ");
    EXPECT_FALSE(save->isEnabled());
    editor->clear();
    QTest::keyClicks(editor, "ss://broken");
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    auto* error = control<QLabel>(sheet, "importError");
    // The refusal arrives after the click through the event loop, so it is waited for.
    // isVisibleTo() asks about the label within the sheet, whatever the state of the windows above
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return error->isVisibleTo(&sheet); }));
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_TRUE(sheet.isVisible());

    editor->setPlainText(QString::fromStdString(ssLink));
    QTest::mouseClick(save, Qt::LeftButton);
    // Nothing in the test closes the sheet; a successful import does so itself.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isVisible(); }));
    EXPECT_EQ(model->snapshot().nodes.size(), 1u);
}

// A refusal's line goes as soon as the text changes, whether the whole text is replaced or
// only one character is added; the refused text stays until then.
TEST_F(ImportSheetViewTest, aRefusalsLineGoesWhenTheTextChanges) {
    const std::vector<std::pair<const char*, std::function<void(QPlainTextEdit&)>>> changes{
        {"the whole text replaced",
         [](QPlainTextEdit& editor) {
             // With everything selected the first key replaces the whole text, and the rest is
             // typed after it.
             editor.selectAll();
             QTest::keyClicks(&editor, "ss://other");
         }},
        {"the whole text pasted over", [](QPlainTextEdit& editor) { editor.setPlainText("ss://pasted"); }},
        {"one character added", [](QPlainTextEdit& editor) { QTest::keyClicks(&editor, "x"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A new sheet for each change, so no error or text is left over from the previous round.
        ImportView sheet(*model, *features, &window);
        sheet.open();
        auto* editor = control<QPlainTextEdit>(sheet, "nodeURL");
        auto* error = control<QLabel>(sheet, "importError");
        QTest::keyClicks(editor, "ss://broken");
        QTest::mouseClick(control<QPushButton>(sheet, "saveNode"), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return error->isVisibleTo(&sheet); }));
        EXPECT_EQ(editor->toPlainText(), "ss://broken");
        editor->setFocus(Qt::TabFocusReason);
        change(*editor);
        // Not waited for: the line has to go together with the change of text. The next check
        // makes sure the logic dropped its error too and the label was not merely hidden.
        EXPECT_FALSE(error->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.logic().error().has_value());
    }
}

// The link box holds no tabs: Tab and Shift+Tab leave it, as they leave every field.
TEST_F(ImportSheetViewTest, tabAndShiftTabLeaveTheLinkBox) {
    ImportView sheet(*model, *features, &window);
    sheet.open();
    sheet.activateWindow();
    // Without an active window there is no focus widget, and the check below that focus has left
    // the editor would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto* editor = control<QPlainTextEdit>(sheet, "nodeURL");
    // No modifier gives Tab, Shift gives the way back; both must move the focus and leave no tab
    // character in the text.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        editor->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(editor, "ss://a");
        QTest::keyClick(editor, Qt::Key_Tab, modifiers);
        EXPECT_NE(QApplication::focusWidget(), editor);
        EXPECT_FALSE(editor->toPlainText().contains(QLatin1Char('\t')));
        editor->clear();
    }
}

TEST_F(ImportSheetViewTest, aChosenFileIsImported) {
    {
        // The inner block closes the stream, so both links are on disk before the chooser picks
        // the file.
        std::ofstream file(root / "links.txt");
        file << ssLink << "\n" << trojanLink << "\n";
    }
    ImportView sheet(*model, *features, &window);
    sheet.open();
    QTest::mouseClick(control<QPushButton>(sheet, "importFile"), Qt::LeftButton);
    auto* chooser = control<QFileDialog>(sheet, "fileChooser");
    ASSERT_NE(chooser, nullptr);
    chooser->selectFile(QString::fromStdString((root / "links.txt").string()));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object, as if
    // the user had confirmed the choice.
    QMetaObject::invokeMethod(chooser, "accept");
    // The file is read after the chooser closes, and the sheet goes only once the import has
    // succeeded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 10'000));
    EXPECT_EQ(model->snapshot().nodes.size(), 2u);
}

TEST_F(ImportSheetViewTest, aSubscriptionAddressLeadsThroughTheQuestionToTheSubscriptionSheet) {
    ImportView sheet(*model, *features, &window);
    sheet.open();
    control<QPlainTextEdit>(sheet, "nodeURL")->setPlainText("https://x.example/s");
    QTest::mouseClick(control<QPushButton>(sheet, "saveNode"), Qt::LeftButton);
    auto* question = control<QMessageBox>(sheet, "subscriptionQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "识别到订阅地址");
    EXPECT_EQ(question->informativeText(), "x.example");
    // The host comes from pasted text; as plain text it is shown literally and not interpreted as
    // markup.
    EXPECT_EQ(question->textFormat(), Qt::PlainText);
    QTest::mouseClick(control<QPushButton>(*question, "addAsSubscription"), Qt::LeftButton);

    // The second sheet follows after the question has closed. The pointer may be set before the
    // sheet is on screen, hence two waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.subscriptionSheet() != nullptr; }, 5'000));
    SubscriptionImportView& subscription = *sheet.subscriptionSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return subscription.isVisible(); }, 5'000));
    EXPECT_EQ(control<QLineEdit>(subscription, "subscriptionURL")->text(), "https://x.example/s");
    // The field masks the address on screen, while text() still returns it in full.
    EXPECT_EQ(control<QLineEdit>(subscription, "subscriptionURL")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QLineEdit>(subscription, "subscriptionName")->text(), "x.example");

    QTest::mouseClick(control<QPushButton>(subscription, "cancelSubscription"), Qt::LeftButton);
    // Cancelling the subscription sheet closes the import sheet beneath it as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5'000));
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
}

TEST_F(ImportSheetViewTest, subscriptionSheetShowsTheModelsErrorAndHoldsWhileLoading) {
    SubscriptionImportView sheet(*model, *features, "", &window);
    sheet.open();
    auto* name = control<QLineEdit>(sheet, "subscriptionName");
    auto* url = control<QLineEdit>(sheet, "subscriptionURL");
    auto* save = control<QPushButton>(sheet, "saveSubscription");
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(url->text().isEmpty());
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(name, "Sub");
    QTest::keyClicks(url, "http://x.example/s");
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    auto* error = control<QLabel>(sheet, "subscriptionError");
    // An address that is not HTTPS is refused within the click, with no download queued, so there
    // is nothing to wait for.
    EXPECT_TRUE(error->isVisibleTo(&sheet));
    EXPECT_EQ(error->text().toStdString(), SubscriptionError(SubscriptionError::Case::invalidURL).message());
    EXPECT_EQ(name->text(), "Sub");
    EXPECT_TRUE(save->isEnabled());

    url->clear();
    QTest::keyClicks(url, "https://x.example/s");
    // The held answer keeps the sheet loading while the next checks look at the locked fields and
    // the vanished error line.
    fetch.answers.push_back(Fetch::heldContent(ssLink));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(error->isVisibleTo(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "only 取消 closes the sheet while it loads";
    fetch.release(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5'000));
    EXPECT_EQ(model->snapshot().subscriptions.size(), 1u);
    // The sheet is only hidden and still exists as a local, so its field can be read; the address
    // must not remain in it.
    EXPECT_TRUE(url->text().isEmpty());
}

// Esc on the privacy page pushed over the subscription form goes back to the form, which keeps
// what was typed; Esc on the form cancels the sheet.
TEST_F(ImportSheetViewTest, escLeavesTheSubscriptionSheetsPrivacyPageThenTheSheet) {
    SubscriptionImportView sheet(*model, *features, "", &window);
    sheet.open();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto* name = control<QLineEdit>(sheet, "subscriptionName");
    QTest::keyClicks(name, "Sub");
    auto* link = control<QPushButton>(sheet, "privacySupport");
    // The link takes the focus first so that Return activates it, and so that there is a place for
    // the focus to return to.
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Return);
    ASSERT_FALSE(name->isVisible());
    // Sent to whatever holds the focus on the pushed page, as a real key press would be. A key
    // sent to the link would not test that page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "Sub");
    // Going back restores the focus to the link that opened the page, so the next Esc reaches the
    // form and closes the sheet.
    EXPECT_EQ(QApplication::focusWidget(), link);
    QTest::keyClick(link, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(model->snapshot().subscriptions.empty());
}

TEST_F(ImportSheetViewTest, subscriptionSheetsPrivacyLinkIsARowOfItsSection) {
    SubscriptionImportView sheet(*model, *features, "", &window);
    sheet.open();
    auto* link = control<QPushButton>(sheet, "privacySupport");
    ASSERT_NE(link, nullptr);
    // Climbs from the link to the nearest enclosing section, however many widgets lie between.
    // With no such section the loop ends at null and the ASSERT stops the test.
    QWidget* section = link->parentWidget();
    while (section && !qobject_cast<GlassFormSection*>(section)) section = section->parentWidget();
    ASSERT_NE(section, nullptr);
    // The link covers its row, as the kit's rows do; they keep the text at the rows' inset.
    EXPECT_EQ(link->mapTo(section, QPoint(0, 0)).x(), 0);
    // Starting at x = 0 and being as wide as the section together mean that the link spans the row
    // from edge to edge.
    EXPECT_EQ(link->width(), section->width());
}

}  // namespace
}  // namespace tavorin::testing
