#include "Editors/Group/GroupEditorView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupEditorLogic.h"
#include "Editors/Group/GroupNodeModel.h"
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
#include "State/AppModel.h"

namespace tavorin {

namespace {

using clientcore::GroupKind;

constexpr int rowHeight = 44;
constexpr int visibleRows = 7;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* plain(const QString& text, const QFont& font, const QColor& colour) {
    QLabel* label = plainLabel(font, colour);
    label->setText(text);
    return label;
}

}  // namespace

GroupEditorView::GroupEditorView(AppModel& model, ClientFeatures& features,
                                 std::optional<clientcore::ProxyGroup> existing, QWidget* parent)
    : QDialog(parent), logic_(new GroupEditorLogic(model, features, std::move(existing), this)) {
    nodes_ = new GroupNodeModel(*logic_, this);
    const SheetFrame frame = frameSheet(*this, QStringLiteral("groupEditor"), qt(logic_->title()));
    QPushButton* cancel = frame.bar->addCancellation(screenText("取消"), QStringLiteral("cancelGroup"));
    save_ = frame.bar->addConfirmation(screenText("保存"), QStringLiteral("saveGroup"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, logic_, &GroupEditorLogic::save);

    auto* form = new GlassForm;
    frame.layout->addWidget(form, 1);

    GlassFormSection* basics = form->addSection();
    name_ = makePlaceholderGlassField(QStringLiteral("groupName"), screenText("名称"));
    name_->setText(qt(logic_->name()));
    basics->addRow(name_);
    auto* kinds = new SegmentedControl(QStringLiteral("groupKind"), screenText("类型"));
    for (const GroupKind kind : {GroupKind::urltest, GroupKind::select})
        kinds->addSegment(qt(groupKindDisplayName(kind)),
                          kind == GroupKind::urltest ? QStringLiteral("groupKindUrltest")
                                                     : QStringLiteral("groupKindSelect"),
                          static_cast<int>(kind));
    kinds->setCurrent(static_cast<int>(logic_->kind()));
    connect(kinds, &SegmentedControl::chosen, logic_,
            [this](int id) { logic_->setKind(static_cast<GroupKind>(id)); });
    basics->addRow(screenText("类型"), kinds);
    kindCaption_ = plain(QString(), KitLook::caption(), SystemColors::secondary());
    basics->addRow(kindCaption_);

    subscriptionSection_ = form->addSection(screenText("包含订阅"),
                                            screenText("订阅更新后自动使用新的节点。关键字只筛选订阅节点。"));
    subscriptionRows_ = new QWidget;
    subscriptionLayout_ = new QVBoxLayout(subscriptionRows_);
    subscriptionLayout_->setContentsMargins(0, 0, 0, 0);
    subscriptionSection_->addRow(subscriptionRows_);
    filter_ =
        makePlaceholderGlassField(QStringLiteral("groupFilter"), screenText("名称关键字（可选，如 香港）"));
    filter_->setText(qt(logic_->filter()));
    subscriptionSection_->addRow(filter_);

    GlassFormSection* nodeSection = form->addSection(screenText("单独加入的节点"));
    auto* nodeRows = new QWidget;
    auto* nodeLayout = new QVBoxLayout(nodeRows);
    nodeLayout->setContentsMargins(0, 0, 0, 0);
    noNodes_ = plain(screenText("没有可单独加入的节点"), KitLook::body(), SystemColors::secondary());
    nodeLayout->addWidget(noNodes_);
    nodeList_ = new QListView;
    nodeList_->setObjectName(QStringLiteral("groupNodes"));
    nodeList_->setFrameShape(QFrame::NoFrame);
    nodeList_->setAttribute(Qt::WA_TranslucentBackground);
    nodeList_->viewport()->setAutoFillBackground(false);
    nodeList_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    ChoiceRows::attach(*nodeList_, *nodes_, false,
                       [this](int row) { logic_->toggleNode(nodes_->row(row).id); });
    nodeList_->setUniformItemSizes(true);
    // A long node list is laid out a batch at a time, so opening never stalls the window.
    nodeList_->setLayoutMode(QListView::Batched);
    nodeList_->setBatchSize(500);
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

    if (logic_->existing()) {
        auto* remove = new QPushButton(screenText("删除代理组"));
        remove->setObjectName(QStringLiteral("deleteGroup"));
        remove->setFlat(true);
        remove->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; text-align: left; }").arg(SystemColors::red().name()));
        connect(remove, &QPushButton::clicked, this, &GroupEditorView::confirmDelete);
        form->addSection()->addRow(remove);
    }

    connect(name_, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setName(text.toStdString()); });
    connect(filter_, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setFilter(text.toStdString()); });
    connect(logic_, &GroupEditorLogic::changed, this, &GroupEditorView::refresh);
    connect(logic_, &GroupEditorLogic::errorChanged, this, &GroupEditorView::refresh);
    connect(logic_, &GroupEditorLogic::dismissRequested, this, &QDialog::accept);
    connect(&model, &AppModel::snapshotChanged, this, [this] {
        nodes_->refresh();
        buildSubscriptions();
    });
    buildSubscriptions();
    refresh();
}

GroupEditorView::~GroupEditorView() = default;

void GroupEditorView::buildSubscriptions() {
    while (QLayoutItem* item = subscriptionLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& subscription : logic_->model().snapshot().subscriptions) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plain(qt(subscription.name), KitLook::body(), SystemColors::primary()));
        // A count never wraps; a label that does not wrap is left out of the layout's
        // height-for-width passes, which a long subscription list makes long.
        QLabel* count = plainLabel(KitLook::caption(), SystemColors::secondary(), {}, false);
        count->setText(screenText("%lld 个节点", {std::to_string(subscription.nodeIDs.size())}));
        texts->addWidget(count);
        layout->addLayout(texts, 1);
        auto* tick = new QCheckBox;
        tick->setObjectName(QStringLiteral("groupSubscription-") + qt(subscription.id.text()));
        tick->setAccessibleName(qt(subscription.name));
        tick->setChecked(logic_->ticked(subscription.id));
        connect(tick, &QCheckBox::toggled, logic_,
                [this, id = subscription.id](bool on) { logic_->setTicked(id, on); });
        layout->addWidget(tick);
        subscriptionLayout_->addWidget(row);
    }
}

void GroupEditorView::refresh() {
    save_->setEnabled(logic_->canSave());
    kindCaption_->setText(qt(logic_->kindCaption()));
    subscriptionSection_->setSectionVisible(logic_->showsSubscriptions());
    const int rows = nodes_->rowCount();
    noNodes_->setVisible(rows == 0);
    nodeList_->setVisible(rows > 0);
    nodeList_->setFixedHeight(std::min(rows, visibleRows) * rowHeight + 2);
    count_->setText(screenText("当前包含 %lld 个节点", {std::to_string(logic_->memberCount())}));
    showFormMessage(*error_, logic_->error() ? std::optional(qt(*logic_->error())) : std::nullopt);
}

void GroupEditorView::confirmDelete() {
    if (confirmation_) return;
    confirmation_ =
        new QMessageBox(QMessageBox::Warning, screenText("删除这个代理组？节点不会被删除。"),
                        screenText("删除这个代理组？节点不会被删除。"), QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("deleteGroupDialog"));
    confirmation_->setTextFormat(Qt::PlainText);
    dialogOfWindow(*confirmation_);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = confirmation_->addButton(screenText("删除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteGroup"));
    confirmation_->addButton(screenText("取消"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelDeleteGroup"));
    connect(remove, &QPushButton::clicked, logic_, &GroupEditorLogic::deleteGroup);
    confirmation_->open();
}

}  // namespace tavorin
