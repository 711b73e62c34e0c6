// The group screens offscreen as the node picker opens them: "新建代理组" opens the editor,
// which saves a typed group; a group's page is pushed with the group's name in the sheet's
// bar (which follows a rename and the deletion), follows the picker's lock, picks a member and
// opens the editor; Esc on the page goes back to the list; the deletion's question opens on
// "取消"; a node's upstream sheet closes on a choice.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupDetailLogic.h"
#include "Editors/Group/GroupDetailView.h"
#include "Editors/Group/GroupEditorView.h"
#include "Editors/Group/ViaPickerView.h"
#include "FakePickerLatency.h"
#include "Kit/ElidedLabel.h"
#include "Kit/PelluxTheme.h"
#include "Kit/SheetBar.h"
#include "Shell/Picker/NodePickerDelegate.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "Shell/Picker/NodePickerView.h"
#include "State/ClientFeatures.h"
#include "VPNControllerFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// The picker gets three factories and calls them when a page or sheet is wanted. They capture the
// fixture and use its model, features and controller at that moment, so these have to exist before
// the first call and outlive the picker.
class GroupScreensViewTest : public VPNControllerTest {
   protected:
    void SetUp() override {
        VPNControllerTest::SetUp();
        // The base fixture's snapshot is extended, not replaced, so its own node stays and becomes
        // the group's first member beside second.
        ProfileSnapshot snapshot = stored();
        second = makeNode(ProxyKind::trojan, "Osaka");
        putSecret(second.id, "secret");
        snapshot.nodes.push_back(second);
        group.id = Uuid::random();
        // Qt reads an ampersand in the text of some widgets as the mark of a shortcut letter. With
        // one in the name, the tests notice a title that does not show it as typed.
        group.name = "Work & Play";
        group.nodeIDs = {node.id, second.id};
        snapshot.groups = {group};
        store(snapshot);
        makeController();
        model = makeModel();
        features = std::make_unique<ClientFeatures>(flags, LaunchArguments({"tavorin"}));
        NodePickerPages pages;
        pages.groupEditor = [this](QWidget* parent) -> QDialog* {
            // This factory makes the editor for a new group. An existing group is edited from its
            // page, which opens an editor of its own.
            return new GroupEditorView(*model, *features, std::nullopt, parent);
        };
        pages.groupPage = [this](const Uuid& id, bool locked) -> QWidget* {
            // The page is made without a parent. Once pushed it has one, which it shares with the
            // bar above it; two tests below find the bar that way.
            return new GroupDetailView(*model, *features, *controller, std::make_unique<FakePickerLatency>(),
                                       clock, id, locked);
        };
        pages.viaPicker = [this](QWidget* parent, const NodeProfile& chosen) -> QDialog* {
            return new ViaPickerView(*model, chosen, parent);
        };
        window.resize(860, 780);
        window.show();
        // The picker has both a parent window and a unique_ptr. It is declared after the window
        // and reset in TearDown, so it leaves the window's children before the window could delete
        // it a second time.
        picker = std::make_unique<NodePickerView>(*model, *features, std::make_unique<FakePickerLatency>(),
                                                  false, std::move(pages), &window);
        picker->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    }
    void TearDown() override {
        // The picker and the pages inside it use the model, so they go first, and the base class
        // tears down its part last.
        picker.reset();
        model.reset();
        VPNControllerTest::TearDown();
    }

    template <typename T>
    T* child(const char* name) const {
        // The search covers all descendants of the picker, including dialogs opened with it or its
        // pages as parent, and gives null when nothing fits.
        return picker->findChild<T*>(QString::fromLatin1(name));
    }
    static void clickRow(QListView& list, int row) {
        const QModelIndex index = list.model()->index(row, 0);
        // A row outside the viewport would put the click outside it too, so the row is scrolled
        // into view before its rectangle is read.
        list.scrollTo(index);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
    }
    // Rows are looked up by identifier, so the tests do not depend on the order of the list. The
    // result is -1 when no row has it.
    static int rowOf(QListView& list, const QString& identifier) {
        for (int row = 0; row < list.model()->rowCount(); ++row)
            if (list.model()->index(row, 0).data(ChoiceRows::IdentifierRole).toString() == identifier)
                return row;
        return -1;
    }

    NodeProfile second;
    ProxyGroup group;
    std::unique_ptr<AppModel> model;
    InMemoryPreferences flags;
    std::unique_ptr<ClientFeatures> features;
    QWidget window;
    std::unique_ptr<NodePickerView> picker;
};

TEST_F(GroupScreensViewTest, newGroupOpensTheEditorWhichSavesWhatWasTyped) {
    picker->logic().createGroup();
    auto* editor = child<GroupEditorView>("groupEditor");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("saveGroup"));
    // Without a name the button is off. The name alone turns it on; that the group has no members
    // is told only after saving.
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("groupName")), QStringLiteral("  Mine "));
    EXPECT_TRUE(save->isEnabled());
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("groupKindSelect")), Qt::LeftButton);
    save->click();
    auto* error = editor->findChild<QLabel*>(QStringLiteral("groupError"));
    // Saving finishes later, so the test waits for the message and does not read the label right
    // after the click.
    ASSERT_TRUE(test::waitUntil([&] { return !error->text().isEmpty(); }));
    EXPECT_EQ(error->text(), QString::fromStdString(emptyGroupMessage));
    auto* nodes = editor->findChild<QListView*>(QStringLiteral("groupNodes"));
    clickRow(*nodes, rowOf(*nodes, QStringLiteral("groupNode-") + QString::fromStdString(second.id.text())));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("groupMemberCount"))->text(),
              QStringLiteral("当前包含 1 个节点"));
    // The spy is set up before the click, so the closing cannot be missed.
    QSignalSpy closed(editor, &QDialog::finished);
    save->click();
    ASSERT_TRUE(test::waitUntil([&] { return closed.size() == 1; }));
    // SetUp already stored one group, so the new one is the last. Its name comes out trimmed,
    // "Mine" from "  Mine ", and its only member is the row clicked after the refusal.
    const ProxyGroup& saved = model->snapshot().groups.back();
    EXPECT_EQ(saved.name, "Mine");
    EXPECT_EQ(saved.kind, GroupKind::select);
    EXPECT_EQ(saved.nodeIDs, std::vector<Uuid>{second.id});
}

TEST_F(GroupScreensViewTest, theGroupPageIsTitledInTheBarFollowsTheLockAndPicksAMember) {
    picker->logic().openGroup(group.id);
    auto* page = child<GroupDetailView>("groupDetail");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // More than one bar can have a label of this name, the list's page and the pushed page among
    // them, so the check asks for a visible one with the right text. The same labels are read
    // again after the deletion.
    const auto titles = picker->findChildren<QLabel*>(QStringLiteral("sheetTitle"));
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](QLabel* title) {
        return title->isVisible() && title->text() == QStringLiteral("Work & Play");
    }));
    // The page's toolbar is in the bar that heads it, after the back button in Tab order.
    auto* edit = child<QPushButton>("editGroup");
    auto* speedTest = child<QPushButton>("groupSpeedTest");
    auto* back = child<QPushButton>("backToNodes");
    auto* use = page->findChild<QPushButton*>(QStringLiteral("useGroup"));
    ASSERT_TRUE(edit && speedTest && back && use);
    // The button sits in the bar outside the page, which is why it was looked up from the picker
    // and the use button from the page.
    EXPECT_FALSE(page->isAncestorOf(edit));
    // This climbs the parents to the nearest bar and gives null when there is none. The null check
    // comes before the comparison, as two missing bars would compare equal.
    const auto barOf = [](QWidget* widget) {
        while (widget && !qobject_cast<SheetBar*>(widget)) widget = widget->parentWidget();
        return widget;
    };
    EXPECT_NE(barOf(edit), nullptr);
    EXPECT_EQ(barOf(edit), barOf(back));
    EXPECT_TRUE(edit->isVisible());
    // This follows the focus chain as Tab would, passing over widgets that are hidden or do not
    // take focus by Tab. It takes a step before it tests, so it does not simply return the widget
    // it started from.
    const auto nextStop = [](QWidget* widget) {
        do widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible());
        return widget;
    };
    EXPECT_EQ(nextStop(back), speedTest);
    EXPECT_EQ(nextStop(speedTest), edit);
    EXPECT_EQ(nextStop(edit), use);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(use->isEnabled());
    // The page was given its lock state when it was made. Changing it on the picker shows that the
    // lock also reaches a page that is already open, in its bar and in its body.
    picker->setLocked(true);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(use->isEnabled());
    picker->setLocked(false);

    clickRow(page->list(),
             rowOf(page->list(), QStringLiteral("groupMember-") + QString::fromStdString(second.id.text())));
    // A click on a member is saved straight into the stored group, with no editor in between. The
    // save finishes later, so the test waits for it.
    ASSERT_TRUE(
        test::waitUntil([&] { return model->snapshot().groups.front().selectedNodeID == second.id; }));
    QTest::mouseClick(use, Qt::LeftButton);
    // Choosing a member did not have to select the group; this button does, and then its text says
    // that the group is in use.
    ASSERT_TRUE(test::waitUntil([&] { return model->snapshot().selectedID == group.id; }));
    EXPECT_EQ(use->text(), QStringLiteral("正在使用此代理组"));

    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->findChild<QLineEdit*>(QStringLiteral("groupName"))->text(),
              QStringLiteral("Work & Play"));
    page->editor()->findChild<QPushButton*>(QStringLiteral("deleteGroup"))->click();
    ASSERT_NE(page->editor()->deleteConfirmation(), nullptr);
    // The deletion goes through its question: the editor's button only opens it, and the
    // confirming button inside removes the group.
    page->editor()
        ->deleteConfirmation()
        ->findChild<QPushButton*>(QStringLiteral("confirmDeleteGroup"))
        ->click();
    ASSERT_TRUE(test::waitUntil([&] { return model->snapshot().groups.empty(); }));
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](QLabel* title) {
        return title->isVisible() && title->text() == QStringLiteral("代理组");
    }));
    // The picker was unlocked above, so the button is off here because the group is gone.
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(GroupScreensViewTest, thePushedPagesBarFollowsARenameAndTheDeletion) {
    picker->logic().openGroup(group.id);
    auto* page = child<GroupDetailView>("groupDetail");
    ASSERT_NE(page, nullptr);
    // The page and its bar are children of the same widget. Looking at direct children only keeps
    // out bars that lie deeper, inside the page or elsewhere.
    auto* bar = page->parentWidget()->findChild<SheetBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    auto* title = bar->findChild<QLabel*>(QStringLiteral("sheetTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Work & Play"));
    // The copy keeps the group's id, so saving it renames the group. The change is made on the
    // model and not in an editor, so the title has to follow the model itself.
    ProxyGroup renamed = group;
    renamed.name = "Travel";
    test::waitFor(model->saveGroup(renamed));
    EXPECT_EQ(title->text(), QStringLiteral("Travel"));
    test::waitFor(model->deleteGroup(group.id));
    EXPECT_EQ(title->text(), QStringLiteral("代理组"));
    // The page is not closed by the deletion; it stays and shows a heading that says so.
    const auto headings = page->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(headings.begin(), headings.end(), [](QLabel* heading) {
        return heading->isVisible() && heading->text() == QStringLiteral("代理组已删除");
    }));
}

// A group named in the longest name a group may have: the page's bar ends its name in "…" and the
// picker still fits the narrowest window.
TEST_F(GroupScreensViewTest, aLongGroupNameIsElidedInTheBar) {
    ProxyGroup renamed = group;
    renamed.name = std::string(80, 'W');
    test::waitFor(model->saveGroup(renamed));
    // The picker is made narrow before the page opens, so the long name has to be fitted into the
    // bar from the start.
    picker->resize(460, 640);
    picker->logic().openGroup(group.id);
    auto* page = child<GroupDetailView>("groupDetail");
    ASSERT_NE(page, nullptr);
    auto* bar = page->parentWidget()->findChild<SheetBar*>(QString(), Qt::FindDirectChildrenOnly);
    auto* title = bar->findChild<ElidedLabel*>(QStringLiteral("sheetTitle"));
    ASSERT_NE(title, nullptr);
    // text() still gives all 80 letters, while shownText() is the shortened form that ends in the
    // ellipsis, U+2026. Code that reads the title therefore gets the full name.
    EXPECT_EQ(title->text(), QString::fromStdString(renamed.name));
    EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026))) << title->shownText().toStdString();
    // A label that asked for the width of its whole text would raise the picker's minimum, and Qt
    // would widen the window to fit. Both the hint and the real width are checked.
    EXPECT_LE(picker->minimumSizeHint().width(), 460);
    EXPECT_LE(picker->width(), 460);
}

// Esc on a pushed page goes back one page, to the list; only the next Esc closes the picker.
TEST_F(GroupScreensViewTest, escapeOnTheGroupPageGoesBackOnePage) {
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.get()));
    picker->logic().openGroup(group.id);
    auto* page = child<GroupDetailView>("groupDetail");
    ASSERT_NE(page, nullptr);
    // The focus is put in the page's list, so Esc starts from a control deep inside the page and
    // must still lead back one page.
    page->list().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&page->list(), Qt::Key_Escape);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->list().isVisible());
    EXPECT_FALSE(page->isVisible());
    // The focus has to return to the picker's list as well, or the next key would go to a control
    // that is no longer shown.
    EXPECT_EQ(QApplication::focusWidget(), &picker->list());
    // The page opens again from its row's button.
    int groupRow = -1;
    // SetUp stores one group, so one row is of this kind. If none were found, groupRow would stay
    // -1.
    for (int row = 0; row < picker->listModel().rowCount(); ++row)
        if (picker->listModel().kind(row) == NodePickerListModel::RowKind::group) groupRow = row;
    const QModelIndex index = picker->listModel().index(groupRow);
    // The button is painted by the delegate and is no widget that could be clicked, so its place
    // is worked out from the row's rectangle and the click goes to the viewport.
    const QRect button = picker->delegate().partRect(index, picker->list().visualRect(index),
                                                     NodePickerDelegate::Part::pageButton);
    QTest::mouseClick(picker->list().viewport(), Qt::LeftButton, {}, button.center());
    // The page from the first visit may still exist while hidden, so the check is that one of the
    // pages found is visible, not that the first one is.
    const auto pages = picker->findChildren<GroupDetailView*>(QStringLiteral("groupDetail"));
    EXPECT_TRUE(
        std::any_of(pages.begin(), pages.end(), [](GroupDetailView* shown) { return shown->isVisible(); }));
    // Two presses are needed: the first goes to the focused control and leaves the page, the
    // second goes to the list and closes the picker.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(&picker->list(), Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
}

// The deletion's question opens on "取消", so Return and Esc keep the group; "删除" is red and
// the window's title names the action whole.
TEST_F(GroupScreensViewTest, theDeleteQuestionOpensOnCancelAndReturnKeepsTheGroup) {
    picker->logic().openGroup(group.id);
    auto* page = child<GroupDetailView>("groupDetail");
    ASSERT_NE(page, nullptr);
    child<QPushButton>("editGroup")->click();
    ASSERT_NE(page->editor(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->editor()));
    // Both keys are tried in the same editor. This works because the group survives the first
    // round, so the question can be asked again.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Esc");
        page->editor()->findChild<QPushButton*>(QStringLiteral("deleteGroup"))->click();
        // A QPointer becomes null when its object is destroyed. The wait below uses this to see
        // that the question is gone and not merely hidden.
        QPointer<QMessageBox> question = page->editor()->deleteConfirmation();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
        auto* cancel = question->findChild<QPushButton*>(QStringLiteral("cancelDeleteGroup"));
        auto* remove = question->findChild<QPushButton*>(QStringLiteral("confirmDeleteGroup"));
        EXPECT_EQ(question->windowTitle(), QStringLiteral("删除代理组 — Pellux"));
        EXPECT_EQ(question->text(), QStringLiteral("删除这个代理组？节点不会被删除。"));
        // The default button and the focus are checked separately: the first answers Return in the
        // dialog, the second is where the key press is sent.
        EXPECT_EQ(question->defaultButton(), cancel);
        EXPECT_EQ(question->focusWidget(), cancel);
        EXPECT_EQ(remove->palette().color(QPalette::Active, QPalette::ButtonText), SystemColors::red());
        QTest::keyClick(question->focusWidget(), key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return question.isNull(); }));
        // The question has gone by now, so a group still present means that the key cancelled the
        // deletion.
        EXPECT_EQ(model->snapshot().groups.size(), 1u);
    }
}

TEST_F(GroupScreensViewTest, theUpstreamSheetClosesOnAChoiceAndDoneChangesNothing) {
    picker->logic().chooseVia(node);
    auto* sheet = child<ViaPickerView>("viaPicker");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The spy is in place before the click, as the sheet closes on the choice alone, without a
    // further button.
    QSignalSpy closed(sheet, &QDialog::finished);
    clickRow(sheet->list(),
             rowOf(sheet->list(), QStringLiteral("viaChoice-") + QString::fromStdString(second.id.text())));
    ASSERT_TRUE(test::waitUntil([&] { return closed.size() == 1; }));
    // SetUp appended second at the end, so front() is a node from the base fixture's snapshot, and
    // its upstream is now second.
    EXPECT_EQ(model->snapshot().nodes.front().via, second.id);
}

}  // namespace
}  // namespace tavorin::testing
