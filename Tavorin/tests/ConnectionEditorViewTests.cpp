// The connection editor sheet offscreen, driven by objectName: a whole new Trojan connection
// with a custom port and a password, an SSL-VPN edit that the pin gate refuses until the
// manual check is ticked, the secret field's handling, rebuilt advanced rows and the lock.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "AppModelFixture.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/ConnectionEditorView.h"
#include "Kit/SectionNote.h"
#include "State/ClientFeatures.h"
#include "support/PaintedRows.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Fixture that builds the real editor over a model and drives it as a user would, through keys,
// clicks and combo signals. A test calls open() first, since the other helpers look widgets up
// inside the editor that open() creates.
class ConnectionEditorViewTest : public AppModelTest {
   protected:
    // Stores the nodes before the model is made, then builds the editor on the model and the
    // features, so that order matters. Passing a node only in `nodes` makes it a saved connection;
    // editing it needs the same node again as `existing`.
    void open(std::vector<NodeProfile> nodes, std::optional<NodeProfile> existing = std::nullopt) {
        ProfileSnapshot snapshot;
        snapshot.nodes = std::move(nodes);
        store(snapshot);
        model = makeModel();
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        editor = std::make_unique<ConnectionEditorView>(*model, *features, false, std::move(existing));
        editor->show();
    }
    template <typename T>
    T* find(const char* name) {
        // Uses EXPECT because a fatal gtest assertion can only return from a void function. A
        // missing name is therefore recorded with its text, and the null pointer is still
        // returned.
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the helper
    // emits it by hand. A label that isn't in the list fails here, but the ASSERT ends only this
    // helper and the calling test runs on.
    static void choose(QComboBox* picker, const QString& label) {
        const int index = picker->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }
    // Selects the old text first so the keys replace it instead of adding to it. Real key events
    // also raise textEdited, which setText would not.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Asks whether the widget would be visible if the editor were, so the result doesn't depend on
    // the window itself. A widget that doesn't exist counts as not shown, which lets tests check
    // rows that are hidden and rows that were removed in the same way.
    bool shown(const char* name) {
        QWidget* widget = editor->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(editor.get());
    }

    // Members are destroyed in reverse order: the editor goes first, then the features, the model
    // and the flags, so none outlives an object it was built from. Keep this order when adding a
    // member.
    InMemoryPreferences flags;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ClientFeatures> features;
    std::unique_ptr<ConnectionEditorView> editor;
};

// "手动配置" stands in the middle of its row, as every row's content does.
TEST_F(ConnectionEditorViewTest, TheSourceNoteStandsInTheMiddleOfItsRow) {
    open({});
    // A resize only posts layout work. Delivering the pending LayoutRequest events now settles the
    // geometry before it is measured.
    editor->resize(540, 640);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* note = nullptr;
    for (auto* candidate : editor->findChildren<SectionNote*>())
        if (candidate->text() == "手动配置") note = candidate;
    ASSERT_NE(note, nullptr);
    QWidget& row = *note->parentWidget();
    const auto ink = test::paintedRows(row);
    ASSERT_TRUE(ink.has_value());
    // Guards the next check: in a row barely taller than its text, the text would look centred
    // wherever the layout put it. With ink on rows 14 to 29 the row must be taller than 27.
    EXPECT_GT(row.height(), ink->second - ink->first + 12) << "a row taller than its line";
    // Compares the space above the ink with the space below it. In a row 44 high with ink on rows
    // 14 to 29, that is 14 above and 44 - 1 - 29 = 14 below; a difference of up to 3 passes.
    EXPECT_NEAR(ink->first, row.height() - 1 - ink->second, 3);
}

// A refusal under the open advanced settings, at the sheet's default size, scrolls the form to
// its end: the error's section shows whole, with the form's margin under it.
TEST_F(ConnectionEditorViewTest, ARefusalAtTheFormsEndShowsTheEnd) {
    open({});
    editor->resize(540, 640);
    find<QPushButton>("connectionAdvanced")->click();
    // Turns authentication on while the password stays empty, so the Save below is refused
    // although the host is filled in.
    find<QCheckBox>("connectionAuth")->click();
    type(find<QLineEdit>("connectionHost"), "proxy.example.com");
    QScrollBar* bar = editor->findChild<QScrollArea*>()->verticalScrollBar();
    // Starts from the top, because the clicks and typing above may have scrolled the form.
    // Reaching the end is then the work of Save.
    bar->setValue(0);
    find<QPushButton>("saveConnection")->click();
    auto* error = find<QLabel>("connectionError");
    ASSERT_TRUE(test::waitUntil([&] { return error->isVisible(); }));
    // With a maximum of 0 the next check would hold without any scrolling.
    ASSERT_GT(bar->maximum(), 0) << "the form is taller than the sheet";
    // Reads the maximum again on each poll, since showing the error can make the form longer while
    // the scroll is under way.
    EXPECT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(ConnectionEditorViewTest, CreatesATrojanConnectionWithACustomPort) {
    open({});
    EXPECT_EQ(editor->windowTitle(), "连接配置");
    EXPECT_FALSE(shown("connectionPassword"));  // SOCKS5 without authentication
    EXPECT_FALSE(shown("connectionCopy"));
    choose(find<QComboBox>("connectionProtocol"), "Trojan");
    // Typed in mixed case on purpose: the saved host is expected in lower case.
    type(find<QLineEdit>("connectionHost"), "Trojan.Example.com");
    choose(find<QComboBox>("connectionPortChoice"), "自定义端口");
    ASSERT_TRUE(shown("connectionPort"));
    type(find<QLineEdit>("connectionPort"), "8443");
    QLineEdit* password = find<QLineEdit>("connectionPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(password->placeholderText(), "密码");
    type(password, "s3cret");

    // The spy has to exist before the click, or a finish emitted during the click would go
    // uncounted.
    QSignalSpy finished(editor.get(), &QDialog::finished);
    find<QPushButton>("saveConnection")->click();
    // Saving may end after click() has returned, so the test waits for the dialog to finish. If it
    // never does, the error line's text is printed as the likely reason.
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }))
        << find<QLabel>("connectionError")->text().toStdString();
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    const NodeProfile& saved = model->snapshot().nodes[0];
    EXPECT_EQ(saved.kind, ProxyKind::trojan);
    EXPECT_EQ(saved.host, "trojan.example.com");
    EXPECT_EQ(saved.port, 8443);
    EXPECT_EQ(secretOf(saved.id), "s3cret");
    // After a successful save the secret must be gone from the widget, including its undo history,
    // from which Ctrl+Z could bring it back.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->isUndoAvailable());
}

// A paste longer than the name field holds is cut at the field's bound, and the field says so;
// a shorter name hides the note again.
// "高级设置" is its row: as wide as its section, so its focus ring follows the row, whole.
TEST_F(ConnectionEditorViewTest, TheAdvancedRowCoversItsSection) {
    open({});
    editor->resize(540, 760);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* toggle = find<QPushButton>("connectionAdvanced");
    // The button sits in a row and the row in the section, hence two parents up. Adding a wrapper
    // around the button would make this point at the wrong widget.
    const QWidget* section = toggle->parentWidget()->parentWidget();
    EXPECT_EQ(toggle->mapTo(section, QPoint(0, 0)).x(), 0);
    EXPECT_EQ(toggle->width(), section->width());
}

TEST_F(ConnectionEditorViewTest, ACutPasteIsNamedBesideTheNameField) {
    open({});
    QLineEdit* name = find<QLineEdit>("connectionName");
    QLabel* note = find<QLabel>("connectionNameCut");
    EXPECT_TRUE(note->isHidden());
    // Far more text than the field takes. QLineEdit cuts a paste at maxLength, so the size check
    // below also shows that the limit is under 100,000.
    QGuiApplication::clipboard()->setText(QString(100'000, QLatin1Char('n')));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(name->text().size(), name->maxLength());
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), QStringLiteral("内容过长，只保留了前 %1 个字符。").arg(name->maxLength()));
    // One character less than the limit is enough to take the note away.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_TRUE(note->isHidden());
}

// Three saves in a row: the first is refused for the unconfirmed pin, the second for the missing
// password, and the third goes through and replaces both the pin and the stored secret.
TEST_F(ConnectionEditorViewTest, EditsAGatewayThroughThePinGate) {
    NodeProfile existing = makeNode(ProxyKind::fortinet, "Office");
    existing.enterprise = EnterpriseOptions{};
    // The secret is stored under the node's id before the editor opens, so this edit starts with a
    // password that could be kept.
    putSecret(existing.id, "gw-secret");
    open({existing}, existing);
    EXPECT_EQ(editor->windowTitle(), "编辑连接");
    EXPECT_EQ(find<QLineEdit>("connectionPassword")->placeholderText(), "密码（留空保留）");
    find<QPushButton>("connectionAdvanced")->click();
    QComboBox* pinChoice = find<QComboBox>("enterprisePinChoice");
    ASSERT_TRUE(shown("enterprisePinChoice"));
    choose(pinChoice, "自定义");
    ASSERT_TRUE(shown("enterprisePin"));
    EXPECT_FALSE(shown("verifyManualEnterprisePin"));
    const std::string pin = "sha256:" + std::string(64, 'c');
    type(find<QLineEdit>("enterprisePin"), QString::fromStdString(pin));
    // The confirmation box appears only once a pin has been typed, not as soon as the custom
    // choice is made.
    ASSERT_TRUE(shown("verifyManualEnterprisePin"));

    find<QPushButton>("saveConnection")->click();
    QLabel* error = find<QLabel>("connectionError");
    EXPECT_TRUE(shown("connectionError"));
    EXPECT_EQ(error->text(), "请先通过独立渠道核对公钥指纹，并确认后保存。");
    EXPECT_EQ(find<QLineEdit>("enterprisePin")->text().toStdString(), pin);  // what was typed stays

    find<QCheckBox>("verifyManualEnterprisePin")->click();
    // A new pin is a new authentication scope: the stored password no longer serves.
    find<QPushButton>("saveConnection")->click();
    EXPECT_EQ(error->text(), "新建或更换协议、网关及认证范围后，请重新填写密码或 UUID。");
    type(find<QLineEdit>("connectionPassword"), "gw-new");
    QSignalSpy finished(editor.get(), &QDialog::finished);
    find<QPushButton>("saveConnection")->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; })) << error->text().toStdString();
    EXPECT_EQ(model->snapshot().nodes[0].enterprise->serverPin, pin);
    EXPECT_EQ(secretOf(existing.id), "gw-new");
}

// At the sheet's default size the refusal is below the fold of a long form: Save scrolls it in
// and gives it to screen readers, or the button would seem to do nothing.
TEST_F(ConnectionEditorViewTest, ARefusedSaveShowsItsLineInViewAtTheDefaultSize) {
    NodeProfile existing = makeNode(ProxyKind::fortinet, "Office");
    existing.enterprise = EnterpriseOptions{};
    open({existing}, existing);
    // No resize here: the test depends on the size the editor opens with, and stops if that
    // default changes.
    ASSERT_EQ(editor->size(), QSize(540, 640));
    find<QPushButton>("connectionAdvanced")->click();
    choose(find<QComboBox>("enterprisePinChoice"), "自定义");
    type(find<QLineEdit>("enterprisePin"), QString::fromStdString("sha256:" + std::string(64, 'c')));
    auto* scroll = editor->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(0);

    find<QPushButton>("saveConnection")->click();
    QLabel* error = find<QLabel>("connectionError");
    ASSERT_TRUE(shown("connectionError"));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form fits: nothing to scroll to";
    const QRect line(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(line))
        << line.y() << " in " << scroll->viewport()->height();
    EXPECT_EQ(error->accessibleDescription(), error->text());
    // Without this, the comparison above would also pass with both texts empty.
    EXPECT_FALSE(error->text().isEmpty());
}

TEST_F(ConnectionEditorViewTest, KindChangesRebuildTheAdvancedRowsAndLockingDisablesSave) {
    open({});
    find<QPushButton>("connectionAdvanced")->click();
    choose(find<QComboBox>("connectionProtocol"), "VLESS");
    choose(find<QComboBox>("connectionTransport"), "WebSocket");
    choose(find<QComboBox>("connectionWSPathChoice"), "自定义");
    EXPECT_TRUE(shown("connectionWSPath"));
    EXPECT_FALSE(shown("connectionFlow"));
    choose(find<QComboBox>("connectionProtocol"), "VMess");
    // The custom path was chosen under VLESS with WebSocket; changing the protocol must not leave
    // its field behind.
    EXPECT_FALSE(shown("connectionWSPath"));
    EXPECT_TRUE(shown("connectionAlterID"));

    // The lock stops saving but must leave a way out, so Cancel stays enabled and closes the
    // editor without storing a node.
    editor->setLocked(true);
    EXPECT_FALSE(find<QPushButton>("saveConnection")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("cancelConnection")->isEnabled());
    find<QPushButton>("cancelConnection")->click();
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_TRUE(model->snapshot().nodes.empty());
}

}  // namespace
}  // namespace tavorin::testing
