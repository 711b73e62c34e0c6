// The "服务器证书" section over a hand-answered inspector: alone against a recording editor,
// offscreen as rows, and inside the connection editor up to Save.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "AppModelFixture.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Gateway/EnterpriseCertificateEditorSection.h"
#include "Editors/Gateway/EnterpriseCertificateSectionView.h"
#include "FakeCertificateInspector.h"
#include "Kit/SectionNote.h"
#include "support/PaintedRows.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

using test::FakeCertificateInspector;
using test::fakeInspection;
using Case = EnterpriseCertificateError::Case;

// Shared by the section's own tests and those inside the connection editor, which must show the
// same text.
const std::string networkText = "无法检查网关证书，请检查网关地址和网络连接。";

// Stands in for the connection editor behind the section. It keeps what the section writes, and
// serverPin answers with the last pin, so the section can read back its own change.
struct RecordingEditor : EnterprisePinBinding {
    std::string serverPin() const override { return pin_; }
    void setError(std::optional<std::string> value) override { error = std::move(value); }
    // The latest pin replaces the one before, but every call is kept, so a test can tell one
    // pinning from two.
    void pin(const std::string& pin, const EnterpriseGateway& gateway) override {
        pin_ = pin;
        pinned.emplace_back(pin, gateway);
    }

    std::string pin_;
    // An empty optional means that the error line is clear.
    std::optional<std::string> error;
    std::vector<std::pair<std::string, EnterpriseGateway>> pinned;
};

class SectionTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // The view holds on to the section, so the section is built first. It starts with a host
        // that names a gateway, so its button can be used at once.
        section =
            std::make_unique<EnterpriseCertificateSection>(editor, inspector.inspect(), "vpn.example.test");
        view = std::make_unique<EnterpriseCertificateSectionView>(*section);
        // Qt reports children of a hidden window as not visible, so the isVisible checks need the
        // view on screen.
        view->show();
    }
    // The view goes before the section it refers to. The inspector comes last: it resumes the
    // calls still waiting with a cancellation, so their coroutines finish while the inspector
    // still exists.
    void TearDown() override {
        view.reset();
        section.reset();
        inspector.endWaiting();
    }
    template <typename Widget>
    Widget* find(const char* name) {
        // Looks a widget up by its object name. A missing one marks the test as failed but still
        // returns null.
        auto* found = view->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button() { return find<QPushButton>("inspectEnterpriseCertificate"); }

    // The editor and the inspector are declared before the section that uses them, so they are
    // destroyed after it.
    RecordingEditor editor;
    FakeCertificateInspector inspector;
    std::unique_ptr<EnterpriseCertificateSection> section;
    std::unique_ptr<EnterpriseCertificateSectionView> view;
};

TEST_F(SectionTest, AHostEditMidCheckFreesTheButtonAndDropsTheLateResult) {
    // The fake does not answer by itself, so the check stays open after the click and its busy
    // state can be looked at.
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_EQ(inspector.calls.size(), 1u);
    EXPECT_EQ(button()->text(), "正在检查证书…");
    EXPECT_FALSE(button()->isEnabled());
    // Even an edit that names the same gateway starts over.
    section->setHost("https://vpn.example.test/");
    // Cancelling only marks the token; the fake's call is still waiting, which lets the test
    // answer it late below.
    EXPECT_TRUE(inspector.calls[0]->token.isCancelled());
    EXPECT_EQ(button()->text(), "检查网关证书");
    EXPECT_TRUE(button()->isEnabled());
    // The answer is for the very gateway the host still names, yet it is dropped, because the
    // check it belongs to has been given up.
    inspector.succeed(0, fakeInspection("vpn.example.test", false));
    EXPECT_FALSE(section->inspection());
    EXPECT_FALSE(find<QWidget>("enterpriseCertificateSubject")->isVisible());

    // The colon has no port after it, so there is nothing to check and the button must not start
    // anything.
    section->setHost("vpn.example.test:");  // names no gateway
    EXPECT_FALSE(button()->isEnabled());
}

TEST_F(SectionTest, FailuresGoToTheEditorsErrorLineAndANewCheckClearsIt) {
    section->inspect();
    inspector.fail(0, std::make_exception_ptr(EnterpriseCertificateError(Case::network)));
    EXPECT_EQ(editor.error, networkText);
    EXPECT_FALSE(section->inspecting());
    section->inspect();
    // The old error goes as soon as the new check starts, before any answer has come.
    EXPECT_EQ(editor.error, std::nullopt);
    // A cancellation is never shown, and a superseded check writes nothing.
    section->inspect();
    // Call 1 was replaced by call 2. Its failure must neither reach the error line nor end the
    // busy state, which now belongs to call 2.
    inspector.fail(1, std::make_exception_ptr(EnterpriseCertificateError(Case::invalidCertificate)));
    EXPECT_EQ(editor.error, std::nullopt);
    EXPECT_TRUE(section->inspecting());
    inspector.fail(2, std::make_exception_ptr(CancellationError()));
    EXPECT_EQ(editor.error, std::nullopt);
}

TEST_F(SectionTest, ATrustedCertificateOffersNoPinning) {
    section->inspect();
    // The digit is left at its default, so the fingerprint below is 64 times "a".
    inspector.succeed(0, fakeInspection("vpn.example.test", true));
    EXPECT_EQ(find<QLabel>("enterpriseCertificateVerdict")->text(), "系统信任此证书，可直接连接。");
    EXPECT_EQ(find<QLabel>("enterpriseCertificateSHA256")->text().toStdString(), std::string(64, 'a'));
    EXPECT_TRUE(find<QLabel>("enterprisePublicKeyPin")->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The server's subject is never rich text.
    EXPECT_EQ(find<QLabel>("enterpriseCertificateSubject")->textFormat(), Qt::PlainText);
    // The tags must appear as typed, since a gateway chooses its own subject and could otherwise
    // style the text around it.
    EXPECT_EQ(find<QLabel>("enterpriseCertificateSubject")->text(), "<b>VPN</b> gateway");
    // The widgets for pinning exist all the time and are only hidden, so find still succeeds here.
    EXPECT_FALSE(find<QCheckBox>("verifyEnterpriseCertificate")->isVisible());
    EXPECT_FALSE(find<QPushButton>("confirmEnterpriseCertificate")->isVisible());
    EXPECT_FALSE(find<QWidget>("enterprisePinned")->isVisible());
}

// Each row of the section is a row of the form's look: a line lies between each two shown
// rows, "网关" and "主题" among them, and the note alone in its row stands in its middle.
TEST_F(SectionTest, TheRowsAreDividedAsTheFormsRows) {
    section->inspect();
    // An untrusted result is used because the row with the checkbox is hidden for a trusted one.
    inspector.succeed(0, fakeInspection("vpn.example.test", false, 'c'));
    view->resize(540, view->sizeHint().height());
    // Qt posts layout changes as events. Delivering them now gives the rows their final geometry
    // before the picture is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A content widget's row is its parent; a labelled value sits one level further in.
    const auto row = [](QWidget* content, int depth) {
        // Climbs depth parents up from the content. The button is one level below its row and a
        // labelled value two, because a box for the label and value lies between.
        QWidget* holder = content;
        for (int level = 0; level < depth; ++level) holder = holder->parentWidget();
        return holder;
    };
    const std::vector<QWidget*> rows{
        row(button(), 1),
        row(find<QLabel>("enterpriseCertificateGateway"), 2),
        row(find<QLabel>("enterpriseCertificateSubject"), 2),
        row(find<QLabel>("enterpriseCertificateVerdict"), 1),
        row(find<QCheckBox>("verifyEnterpriseCertificate"), 1),
    };
    for (QWidget* shown : rows) {
        SCOPED_TRACE(shown->geometry().top());
        ASSERT_TRUE(shown->isVisible());
        // The bottom pixel line of the row, in the view's coordinates, since the picture was taken
        // of the whole view.
        const int below = shown->mapTo(view.get(), QPoint(0, shown->height() - 1)).y();
        const int x = picture.width() / 2;
        // Compares the bottom pixel with one 3 pixels higher in the same column. They differ only
        // if something is drawn along the edge, whatever colours the theme uses.
        EXPECT_NE(picture.pixel(x, below), picture.pixel(x, below - 3)) << "a line under the row";
    }

    QWidget* note = nullptr;
    // The note has no object name to look for, so it is picked by its text among the notes in the
    // view.
    for (auto* candidate : view->findChildren<SectionNote*>())
        if (candidate->text() == "检查仅获取证书，不发送用户名或密码。") note = candidate;
    ASSERT_NE(note, nullptr);
    const auto ink = test::paintedRows(*note->parentWidget());
    ASSERT_TRUE(ink.has_value());
    // The space above the ink is its first row, and the space below is the height less 1 less its
    // last row. In a row 40 high with ink from 12 to 27, both are 12. A difference of up to 3 is
    // allowed for the shape of the letters.
    EXPECT_NEAR(ink->first, note->parentWidget()->height() - 1 - ink->second, 3) << "in the row's middle";
}

TEST_F(SectionTest, ConfirmingAnUntrustedCertificatePinsItOnce) {
    section->inspect();
    inspector.succeed(0, fakeInspection("vpn.example.test", false, 'c'));
    auto* toggle = find<QCheckBox>("verifyEnterpriseCertificate");
    auto* confirm = find<QPushButton>("confirmEnterpriseCertificate");
    EXPECT_TRUE(toggle->isVisible());
    // Pinning waits for the user's word that the fingerprint was compared, so the button stays off
    // until the toggle is set.
    EXPECT_FALSE(confirm->isEnabled());
    toggle->click();
    ASSERT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(editor.pinned.size(), 1u);
    // The pin is the public key's figure with its prefix, and it is handed over together with the
    // gateway it was read from.
    EXPECT_EQ(editor.pinned[0].first, "sha256:" + std::string(64, 'c'));
    EXPECT_EQ(editor.pinned[0].second, EnterpriseGateway::parse("vpn.example.test"));
    EXPECT_TRUE(find<QWidget>("enterprisePinned")->isVisible());
    // A new check and a host edit each clear the toggle.
    section->inspect();
    // The tick vouched for the certificate seen before and must not carry over to the next one.
    EXPECT_FALSE(toggle->isChecked());
    inspector.succeed(1, fakeInspection("vpn.example.test", false));
    toggle->click();
    // Port 443 is the default, so this names the same gateway, yet the edit still clears the tick.
    section->setHost("vpn.example.test:443");
    EXPECT_FALSE(section->independentlyVerified());
}

TEST_F(SectionTest, ARefusedConfirmationSaysWhyAndAChangedGatewayWins) {
    // The second row breaks both rules, with another gateway and no tick, and must report the
    // gateway. The third shows that a tick does not help once the gateway differs.
    const struct {
        const char* inspected;
        bool ticked;
        std::string text;
    } cases[] = {
        {"vpn.example.test", false, "请通过可信渠道向服务管理员核对证书指纹。"},
        {"other.example.test", false, "网关已更改，请重新检查证书。"},
        {"other.example.test", true, "网关已更改，请重新检查证书。"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.inspected);
        section->inspect();
        // The answer names a gateway other than the section's host, which brings about the changed
        // gateway without a host edit that would drop the result. The index is that of the newest
        // call, as each round adds one.
        inspector.succeed(inspector.calls.size() - 1, fakeInspection(item.inspected, false));
        // Set after the answer, because starting a check clears the tick.
        section->setIndependentlyVerified(item.ticked);
        // Called directly, since the button is disabled without the tick and a click would never
        // reach the refusal.
        section->confirm();
        EXPECT_EQ(editor.error, item.text);
        EXPECT_TRUE(editor.pinned.empty());
    }
}

TEST_F(SectionTest, LeavingTheScreenOrDestroyingTheSectionCancelsTheCheck) {
    section->inspect();
    // Hiding is enough to end the check, and the section must be ready for a new one afterwards.
    view->hide();
    EXPECT_TRUE(inspector.calls[0]->token.isCancelled());
    EXPECT_FALSE(section->inspecting());
    view->show();
    section->inspect();
    view.reset();
    section.reset();
    EXPECT_TRUE(inspector.calls[1]->token.isCancelled());
    // Resumes the coroutine after its section is gone, so whatever runs on must not touch the
    // section. Call 0 is still waiting and is ended in TearDown.
    inspector.succeed(1, fakeInspection("vpn.example.test", false));  // lands on nothing
}

// Inside the connection editor, up to Save.
class EditorSectionTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The empty snapshot is stored before the model is made, so no saved connection gets in
        // the way.
        store(ProfileSnapshot{});
        model = makeModel();
        // The save callback notes the node and then passes it on to the real model, so a test sees
        // what was saved and the model still has its say.
        logic = std::make_unique<ConnectionEditorLogic>(
            *model, false, std::nullopt, nullptr,
            [this](NodeProfile node, std::optional<std::string> password, std::optional<Uuid> replacing,
                   std::optional<Uuid> source) {
                saved.push_back(node);
                return model->saveNode(node, password, replacing, source);
            });
        // The protocol is chosen before the fields are filled in. Name, host, user and password
        // are all given, so that Save turns on the certificate and not on an empty field.
        logic->changeProtocol(ProxyKind::fortinet);
        logic->changeDraft([](ConnectionDraft& d) {
            d.name = "Office";
            d.host = "vpn.example.test";
            d.username = "alice";
        });
        logic->setPassword("pw");
        // The factory returns a bare pointer, and the fixture takes ownership of the widget. It
        // must be released before the logic it was built over.
        section.reset(makeEnterpriseCertificateSection(*logic, inspector.inspect()));
        section->show();
    }
    // Takes things down against the order in which they were built: the widget, the waiting calls,
    // the logic, the model, and then the base fixture.
    void TearDown() override {
        section.reset();
        inspector.endWaiting();
        logic.reset();
        model.reset();
        AppModelTest::TearDown();
    }
    template <typename Widget>
    Widget* find(const char* name) {
        auto* found = section->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    FakeCertificateInspector inspector;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ConnectionEditorLogic> logic;
    std::unique_ptr<QWidget> section;
    std::vector<NodeProfile> saved;
};

TEST_F(EditorSectionTest, AConfirmedPinPassesSaveWithoutTheManualTick) {
    int draftChanges = 0;
    // Connected after SetUp, so the edits made there are not counted.
    QObject::connect(logic.get(), &ConnectionEditorLogic::draftChanged, [&] { ++draftChanges; });
    QTest::mouseClick(find<QPushButton>("inspectEnterpriseCertificate"), Qt::LeftButton);
    ASSERT_EQ(inspector.calls.size(), 1u);
    // The section took its gateway from the draft's host without being told separately.
    EXPECT_EQ(inspector.calls[0]->gateway, EnterpriseGateway::parse("vpn.example.test"));
    inspector.succeed(0, fakeInspection("vpn.example.test", false, 'd'));
    find<QCheckBox>("verifyEnterpriseCertificate")->click();
    QTest::mouseClick(find<QPushButton>("confirmEnterpriseCertificate"), Qt::LeftButton);
    const std::string pin = "sha256:" + std::string(64, 'd');
    EXPECT_EQ(draftChanges, 1);  // one change for the three values
    EXPECT_EQ(logic->draft().serverPin, pin);
    EXPECT_EQ(logic->trustedPin(), pin);
    EXPECT_TRUE(find<QWidget>("enterprisePinned")->isVisible());
    // The box for a pin typed by hand stays unticked, so Save below can only succeed on the
    // strength of the confirmed pin.
    EXPECT_FALSE(logic->manualPinVerified());
    // If saving fails, the editor's error text is printed with the assertion.
    ASSERT_TRUE(test::waitFor(logic->save())) << logic->error().value_or("");
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved[0].enterprise);
    EXPECT_EQ(saved[0].enterprise->serverPin, pin);
}

TEST_F(EditorSectionTest, AHostEditInTheDraftResetsTheSectionAndFailuresReachTheErrorLine) {
    // The section logic hangs below the widget as a child object, so the test can reach it and
    // start a check without the button.
    section->findChild<EnterpriseCertificateSection*>()->inspect();
    inspector.fail(0, std::make_exception_ptr(EnterpriseCertificateError(Case::network)));
    EXPECT_EQ(logic->error(), networkText);
    section->findChild<EnterpriseCertificateSection*>()->inspect();
    EXPECT_EQ(logic->error(), std::nullopt);
    // Only the draft is edited here. The section has to notice the new host by itself and cancel
    // the check that was meant for the old one.
    logic->changeDraft([](ConnectionDraft& d) { d.host = "vpn2.example.test"; });
    EXPECT_TRUE(inspector.calls[1]->token.isCancelled());
    EXPECT_EQ(find<QPushButton>("inspectEnterpriseCertificate")->text(), "检查网关证书");
}

}  // namespace
}  // namespace tavorin::testing
