/*
 * Lays out one proxy group's page and keeps it in step with a logic object that holds the state
 * and does the work. The use button, the speed test and taps on members go straight to that
 * object, and what they alter comes back as its changed signal. One refresh then rereads the
 * title, the buttons and the texts from it, so no widget here carries state of its own. The editor
 * sheet is opened from here, one at a time, and the page's own showing and hiding start and end
 * its statistics observation.
 */
#include "Editors/Group/GroupDetailView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Editors/Group/ChoiceRows.h"
#include "Editors/Group/GroupDetailLogic.h"
#include "Editors/Group/GroupEditorView.h"
#include "Editors/Group/GroupMemberModel.h"
#include "Kit/AuroraBackground.h"
#include "Kit/GlassList.h"
#include "Kit/KitLook.h"
#include "Kit/PageBarItems.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PickerLatency.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetFrame.h"
#include "Kit/SurfaceFrame.h"
#include "Kit/Symbols.h"
#include "Kit/UnavailableView.h"
#include "State/AppModel.h"

namespace tavorin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The button is made without a parent; the layout it is added to hands it to that layout's widget.
// A null symbol gives a button of text alone, as "编辑" has. The identifier becomes the object name,
// while the visible text doubles as the accessible name.
QPushButton* toolButton(const QString& text, const QString& identifier, const char* symbol) {
    auto* button = new QPushButton(text);
    button->setObjectName(identifier);
    button->setAccessibleName(text);
    button->setFlat(true);
    if (symbol) button->setIcon(Symbols::icon(QString::fromLatin1(symbol), PelluxTheme::accent()));
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; padding: 4px 8px; } QPushButton:disabled { color: %2; }")
            .arg(PelluxTheme::accent().name(), SystemColors::secondary().name()));
    return button;
}

}  // namespace

// The logic is built in the initialiser list because the member model and the connections below
// need it. Both objects are children of the page and go with it, so nothing here deletes them by
// hand.
GroupDetailView::GroupDetailView(AppModel& model, ClientFeatures& features, VPNController& vpn,
                                 std::unique_ptr<PickerLatency> latency, Clock& clock,
                                 clientcore::Uuid groupID, bool locked, QWidget* parent)
    : QWidget(parent),
      features_(features),
      logic_(new GroupDetailLogic(model, vpn, std::move(latency), clock, groupID, locked, this)) {
    members_ = new GroupMemberModel(*logic_, this);
    setObjectName(QStringLiteral("groupDetail"));
    SurfaceFrame::apply(*this);
    AuroraBackground::installBehind(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tools = new QWidget;
    auto* toolLayout = new QHBoxLayout(tools);
    toolLayout->setContentsMargins(16, 6, 16, 0);
    toolLayout->addStretch(1);
    speedTest_ = toolButton(screenText("测速"), QStringLiteral("groupSpeedTest"), "speedometer");
    edit_ = toolButton(screenText("编辑"), QStringLiteral("editGroup"), nullptr);
    toolLayout->addWidget(speedTest_);
    toolLayout->addWidget(edit_);
    layout->addWidget(tools);
    // The toolbar's buttons: the picker that pushes the page puts them in its bar.
    PageBarItems::offer(*this, *tools);
    connect(speedTest_, &QPushButton::clicked, logic_, &GroupDetailLogic::speedTest);
    connect(edit_, &QPushButton::clicked, this, &GroupDetailView::edit);

    states_ = new QStackedWidget;
    layout->addWidget(states_, 1);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 8, 16, 0);
    contentLayout->setSpacing(4);
    use_ = new QPushButton;
    use_->setObjectName(QStringLiteral("useGroup"));
    use_->setMinimumHeight(44);
    // QColor::name() gives #rrggbb without the alpha, which would turn the translucent glass
    // opaque. The background is therefore written channel by channel, and name() serves just for
    // the two text colours.
    const QColor glass = PelluxTheme::rowGlass();
    use_->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 12px; border: none;"
                       " border-radius: 10px; background-color: rgba(%1,%2,%3,%4); color: %5; }"
                       " QPushButton:disabled { color: %6; }")
            .arg(glass.red())
            .arg(glass.green())
            .arg(glass.blue())
            .arg(glass.alpha())
            .arg(PelluxTheme::ink().name(), SystemColors::secondary().name()));
    // useGroup is a coroutine. A QCoro task starts at once and runs on when its handle is dropped,
    // so it can be connected like a plain slot.
    connect(use_, &QPushButton::clicked, logic_, &GroupDetailLogic::useGroup);
    contentLayout->addWidget(use_);
    note_ = new SectionNote(QString());
    note_->setContentsMargins(14, 2, 14, 8);
    contentLayout->addWidget(note_);
    count_ = new QLabel;
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(KitLook::weighted(KitLook::caption(), QFont::DemiBold));
    QPalette secondary = count_->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondary());
    count_->setPalette(secondary);
    count_->setContentsMargins(14, 8, 0, 0);
    contentLayout->addWidget(count_);
    // The tapped row is turned into a member's identifier at the moment of the tap, through the
    // same model that feeds the list. What reaches the logic is thus an identifier, not a row
    // number that a later snapshot could shift.
    GlassList* memberList =
        ChoiceRows::list(*members_, false, [this](int row) { logic_->choose(members_->row(row).id); });
    memberList->layout()->setContentsMargins(0, 4, 0, 16);
    list_ = memberList->view();
    list_->setObjectName(QStringLiteral("groupMembers"));
    contentLayout->addWidget(memberList, 1);
    // The order of these two additions matters: refresh picks index 0 for a group that exists and
    // index 1 for a deleted one.
    states_->addWidget(content);
    states_->addWidget(
        new UnavailableView(QStringLiteral("square.stack.3d.up.slash"), screenText("代理组已删除")));

    connect(logic_, &GroupDetailLogic::changed, this, &GroupDetailView::refresh);
    // No signal has come yet, so the first fill is made by hand; until then the use button, the
    // note and the count are blank.
    refresh();
}

// A page deleted while shown gets no hide event: it stops observing here, while whatever the
// controller answers still reaches a whole page (as the records tab does).
GroupDetailView::~GroupDetailView() {
    logic_->observation().leave();
    // The editor's parent is the window, not this page, so it would outlive the page unless
    // deleted here. If it has already closed, the QPointer is null and the delete does nothing.
    delete editor_;
}

GroupEditorView* GroupDetailView::editor() const { return editor_; }

void GroupDetailView::setLocked(bool locked) { logic_->setLocked(locked); }

// Only the page's own showing and hiding count: the window's minimising and restoring (which
// arrive as spontaneous events) leave the page where it was.
void GroupDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) logic_->observation().appear();
}

void GroupDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) logic_->observation().leave();
}

// Runs in full on each changed signal. The title and the two toolbar buttons are set before the
// early return because they lie outside the stacked pages and still need a state once the group is
// deleted. The widgets on the content page keep their last values then, hidden behind the other
// page.
void GroupDetailView::refresh() {
    setWindowTitle(qt(logic_->title()));
    const clientcore::ProxyGroup* group = logic_->group();
    states_->setCurrentIndex(group ? 0 : 1);
    speedTest_->setEnabled(logic_->speedTestEnabled());
    edit_->setEnabled(logic_->editEnabled());
    if (!group) return;
    const bool selection = logic_->isSelection();
    use_->setText(selection ? screenText("正在使用此代理组") : screenText("使用此代理组"));
    use_->setAccessibleName(use_->text());
    use_->setIcon(
        Symbols::icon(selection ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                      selection ? PelluxTheme::blue() : SystemColors::secondary()));
    use_->setEnabled(logic_->useEnabled());
    note_->setText(qt(logic_->kindNote()));
    count_->setText(screenText("%lld 个节点", {std::to_string(logic_->members().size())}));
}

void GroupDetailView::edit() {
    const clientcore::ProxyGroup* group = logic_->group();
    // A second press while the sheet is up is ignored, and the logic's permission is asked again
    // at the press instead of relying on the button's enabled state.
    if (editor_ || !group || !logic_->editEnabled()) return;
    // The editor receives its own copy of the group, so a later snapshot can replace or drop the
    // original without disturbing what is being typed.
    editor_ = new GroupEditorView(logic_->model(), features_, *group, window());
    dialogOfWindow(*editor_);
    // Deleting the sheet on close also empties the QPointer, which is what lets the next press get
    // past the check above.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

}  // namespace tavorin
