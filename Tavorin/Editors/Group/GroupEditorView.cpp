/*
 * Builds the group editor's dialog and ties its fields, lists and buttons to a logic object that
 * holds the state. Edits flow one way, from widget to logic. The logic's changed and errorChanged
 * signals lead to one refresh, which updates the save button, caption, section visibility, count
 * and error but never writes to the text fields. Save and delete run as the logic's coroutines,
 * and the dialog is accepted when the logic asks for dismissal, so a failure leaves it open with
 * what was typed.
 */
#include "Editors/Group/GroupEditorView.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Editors/Group/GroupNodeModel.h"
#include "Editors/Group/GroupSubscriptionModel.h"
#include "Kit/DestructiveQuestion.h"
#include "Kit/FormList.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassField.h"
#include "Kit/GlassForm.h"
#include "Kit/GroupKindName.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/ScreenText.h"
#include "Kit/SegmentedControl.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/SheetReturn.h"
#include "State/AppModel.h"

namespace tavorin {

namespace {

using clientcore::GroupKind;

// The choice rows' heights (ChoiceRows): a node's single line, a subscription's two.
constexpr int nodeRowHeight = 44;
constexpr int subscriptionRowHeight = 56;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* plain(const QString& text, const QFont& font, const QColor& colour) {
    QLabel* label = plainLabel(font, colour);
    label->setText(text);
    return label;
}

// A list of choice rows in a form section, part of the sheet's page: one view whatever the
// number of rows, rows of one height, and a long list laid out a batch at a time, so opening
// never stalls the window.
QListView* choiceList(const QString& identifier, QAbstractItemModel& model, int rowHeight,
                      std::function<void(int)> chosen) {
    auto* list = new QListView;
    list->setObjectName(identifier);
    list->setFrameShape(QFrame::NoFrame);
    list->setAttribute(Qt::WA_TranslucentBackground);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    ChoiceRows::attach(*list, model, false, std::move(chosen));
    // Equal heights let the view measure one item and reuse the result. That is valid only while
    // each row in a list has the same height, which is why nodes and subscriptions have separate
    // lists.
    list->setUniformItemSizes(true);
    list->setLayoutMode(QListView::Batched);
    // With 1200 nodes the layout is done in three passes, of 500, 500 and 200 rows, with the event
    // loop running in between.
    list->setBatchSize(500);
    makePartOfForm(*list, rowHeight);
    return list;
}

}  // namespace

// The logic comes first because the sheet's title and the fields' starting values are read from
// it. The group passed in has been moved away by then, so the body asks the logic whether there is
// an existing group.
GroupEditorView::GroupEditorView(AppModel& model, ClientFeatures& features,
                                 std::optional<clientcore::ProxyGroup> existing, QWidget* parent)
    : QDialog(parent), logic_(new GroupEditorLogic(model, features, std::move(existing), this)) {
    nodes_ = new GroupNodeModel(*logic_, this);
    const SheetFrame frame = frameSheet(*this, QStringLiteral("groupEditor"), qt(logic_->title()));
    QPushButton* cancel = frame.bar->addCancellation(screenText("取消"), QStringLiteral("cancelGroup"));
    save_ = frame.bar->addConfirmation(screenText("保存"), QStringLiteral("saveGroup"));
    pressPrimaryOnReturn(*this, save_);
    // Cancelling does not wait for a save in progress. The change goes on, and the logic's
    // coroutine notices on its return if the sheet has gone.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, logic_, &GroupEditorLogic::save);

    auto* form = new GlassForm;
    frame.layout->addWidget(form, 1);

    GlassFormSection* basics = form->addSection();
    name_ = makePlaceholderGlassField(QStringLiteral("groupName"), screenText("名称"));
    name_->setText(qt(logic_->name()));
    basics->addRow(name_);
    auto* kinds = new SegmentedControl(QStringLiteral("groupKind"), screenText("类型"));
    // Each segment's id is the enum's integer value, which the chosen handler casts back, so the
    // segments can be reordered without touching the handler.
    for (const GroupKind kind : {GroupKind::urltest, GroupKind::select})
        kinds->addSegment(qt(groupKindDisplayName(kind)),
                          kind == GroupKind::urltest ? QStringLiteral("groupKindUrltest")
                                                     : QStringLiteral("groupKindSelect"),
                          static_cast<int>(kind));
    // The starting kind is set before the signal is connected, so this first setting cannot reach
    // the logic as if the user had made it.
    kinds->setCurrent(static_cast<int>(logic_->kind()));
    connect(kinds, &SegmentedControl::chosen, logic_,
            [this](int id) { logic_->setKind(static_cast<GroupKind>(id)); });
    basics->addRow(screenText("类型"), kinds);
    kindCaption_ = plain(QString(), KitLook::caption(), SystemColors::secondary());
    basics->addRow(kindCaption_);

    subscriptionSection_ = form->addSection(screenText("包含订阅"),
                                            screenText("订阅更新后自动使用新的节点。关键字只筛选订阅节点。"));
    subscriptions_ = new GroupSubscriptionModel(*logic_, this);
    subscriptionList_ = choiceList(QStringLiteral("groupSubscriptions"), *subscriptions_,
                                   subscriptionRowHeight, [this](int row) {
                                       const clientcore::Uuid& id = subscriptions_->row(row).id;
                                       // The new state is the opposite of what the logic holds
                                       // now, not of what the row shows, so the logic remains the
                                       // one record of what is ticked.
                                       logic_->setTicked(id, !logic_->ticked(id));
                                   });
    subscriptionSection_->addRow(subscriptionList_);
    filter_ =
        makePlaceholderGlassField(QStringLiteral("groupFilter"), screenText("名称关键字（可选，如 香港）"));
    filter_->setText(qt(logic_->filter()));
    // The keyword field shares the subscriptions' section and is hidden along with it. Hiding
    // changes no state: a stored keyword and ticks stay in the draft and are saved again.
    subscriptionSection_->addRow(filter_);

    GlassFormSection* nodeSection = form->addSection(screenText("单独加入的节点"));
    // The placeholder and the list share one form row, and refresh shows one or the other, so an
    // empty list leaves a sentence in its place.
    auto* nodeRows = new QWidget;
    auto* nodeLayout = new QVBoxLayout(nodeRows);
    nodeLayout->setContentsMargins(0, 0, 0, 0);
    noNodes_ = plain(screenText("没有可单独加入的节点"), KitLook::body(), SystemColors::secondary());
    nodeLayout->addWidget(noNodes_);
    nodeList_ = choiceList(QStringLiteral("groupNodes"), *nodes_, nodeRowHeight,
                           [this](int row) { logic_->toggleNode(nodes_->row(row).id); });
    nodeLayout->addWidget(nodeList_);
    nodeSection->addRow(nodeRows);

    GlassFormSection* summary = form->addSection();
    count_ = plain(QString(), KitLook::body(), SystemColors::primary());
    count_->setObjectName(QStringLiteral("groupMemberCount"));
    error_ = plain(QString(), KitLook::body(), SystemColors::red());
    error_->setObjectName(QStringLiteral("groupError"));
    auto* summaryRows = new QWidget;
    auto* summaryLayout = new QVBoxLayout(summaryRows);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->addWidget(count_);
    summaryLayout->addWidget(error_);
    summary->addRow(summaryRows);

    // A new group has nothing stored to delete, so the button and its section are built just for
    // an existing one.
    if (logic_->existing()) {
        auto* remove = new QPushButton(screenText("删除代理组"));
        remove->setObjectName(QStringLiteral("deleteGroup"));
        remove->setFlat(true);
        remove->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; text-align: left; }").arg(SystemColors::red().name()));
        connect(remove, &QPushButton::clicked, this, &GroupEditorView::confirmDelete);
        form->addSection()->addRow(remove);
    }

    // textEdited fires for the user's typing and not for setText, so filling the fields from code
    // does not pass back into the logic.
    connect(name_, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setName(text.toStdString()); });
    connect(filter_, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setFilter(text.toStdString()); });
    connect(logic_, &GroupEditorLogic::changed, this, &GroupEditorView::refresh);
    connect(logic_, &GroupEditorLogic::errorChanged, this, &GroupEditorView::refresh);
    // Accepting closes the dialog, and its opener can have it deleted on close. The logic
    // therefore emits this request as its last step.
    connect(logic_, &GroupEditorLogic::dismissRequested, this, &QDialog::accept);
    connect(&model, &AppModel::snapshotChanged, this, [this] {
        nodes_->refresh();
        subscriptions_->refresh();
    });
    // The connections alone draw nothing, so this call gives the caption, count and visibilities
    // their first values.
    refresh();
}

GroupEditorView::~GroupEditorView() = default;

// Runs on each keystroke in the name or keyword field, because those setters emit changed. The
// count is worked out from a full draft each time, so typing a keyword shows at once how many
// nodes it leaves.
void GroupEditorView::refresh() {
    save_->setEnabled(logic_->canSave());
    kindCaption_->setText(qt(logic_->kindCaption()));
    subscriptionSection_->setSectionVisible(logic_->showsSubscriptions());
    const int rows = nodes_->rowCount();
    noNodes_->setVisible(rows == 0);
    nodeList_->setVisible(rows > 0);
    count_->setText(screenText("当前包含 %lld 个节点", {std::to_string(logic_->memberCount())}));
    showFormMessage(*error_, logic_->error(), FormMessageTone::error);
}

// Pressing the delete button only raises the question; the deletion starts from the action button
// in the box.
void GroupEditorView::confirmDelete() {
    if (confirmation_) return;
    const AskedQuestion question = askDestructive({.identifier = QStringLiteral("deleteGroupDialog"),
                                                   .windowTitle = screenText("删除代理组"),
                                                   .text = screenText("删除这个代理组？节点不会被删除。"),
                                                   .action = screenText("删除"),
                                                   .actionIdentifier = QStringLiteral("confirmDeleteGroup"),
                                                   .cancelIdentifier = QStringLiteral("cancelDeleteGroup")},
                                                  this);
    confirmation_ = question.box;
    // Connected before the box opens. Once the deletion lands, the logic's dismissal request
    // closes the editor as well; if it fails, the editor stays and shows the error.
    connect(question.action, &QPushButton::clicked, logic_, &GroupEditorLogic::deleteGroup);
    // open() returns at once and makes the box modal to its window, so no nested event loop runs
    // inside this slot.
    confirmation_->open();
}

}  // namespace tavorin
