/*
 * Lays out the configuration tab and opens the pages behind its rows. Clicks on the add button and
 * the connection list go to RulesLogic, which turns them into requests for the window, while the
 * rows of the network section open their pages from here. The logic's signals lead to refresh, and
 * changes in the number of rows lead to showList. The locked flag lives in the logic and is
 * checked again before a page opens.
 */
#include "Screens/Configuration/RulesView.h"

#include <QDialog>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Kit/FormActionButton.h"
#include "Kit/FormList.h"
#include "Kit/GlassForm.h"
#include "Kit/PageStack.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetFrame.h"
#include "Kit/Symbols.h"
#include "Platform/Preferences.h"
#include "Screens/Configuration/ConnectionListModel.h"
#include "Screens/Configuration/ConnectionRowDelegate.h"
#include "Screens/Configuration/OnDemandView.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"
#include "Screens/Configuration/RoutingSettingsView.h"
#include "Screens/Configuration/RulesLogic.h"
#include "Screens/Configuration/SettingsRow.h"
#include "Screens/Configuration/TunnelOptionsView.h"
#include "Tunnel/TunnelOptions.h"

namespace tavorin {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Shows the page without waiting for it: open() returns at once, so the page must be on the heap
// and deletes itself when closed. The caller keeps no pointer to it.
void present(QDialog* page) {
    dialogOfWindow(*page);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->open();
}

}  // namespace

// The form is the root page of the stack, so a pushed page covers the tab's content and the form
// is there again on the way back.
RulesView::RulesView(ClientFeatures& features, AppModel& model, VPNController& vpn, bool locked,
                     QWidget* parent)
    : QWidget(parent),
      logic_(new RulesLogic(features, model, locked, this)),
      model_(model),
      vpn_(vpn),
      form_(new GlassForm),
      stack_(new PageStack(form_, screenText("配置"))),
      add_(makeFormActionButton(screenText("手动添加节点"), QStringLiteral("newConnection"))),
      list_(new QListView) {
    setObjectName(QStringLiteral("configurationTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    GlassFormSection* connections = form_->addSection(screenText("连接配置"));
    add_->setIcon(Symbols::icon(QStringLiteral("plus.circle"), PelluxTheme::accent()));
    connections->addRow(add_);
    list_->setObjectName(QStringLiteral("connectionList"));
    list_->setAccessibleName(screenText("连接配置"));
    // The model belongs to the logic; the list just displays it and does not own it.
    list_->setModel(&logic_->connections());
    list_->setItemDelegate(new ConnectionRowDelegate(list_));
    list_->setUniformItemSizes(true);
    // Rows are laid out a batch per turn of the event loop, so a long profile never stalls it.
    list_->setLayoutMode(QListView::Batched);
    list_->setFrameShape(QFrame::NoFrame);
    makePartOfForm(*list_, ConnectionRowDelegate::rowHeight);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMouseTracking(true);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setCursor(Qt::PointingHandCursor);
    connections->addRow(list_);
    footer_ = form_->addNote();

    GlassFormSection* network = form_->addSection(screenText("网络"));
    // The detail is an empty string and not absent. SettingsRow makes its detail label only when
    // it is given a detail, and without that label the setDetail call in refresh would do nothing.
    routing_ = new SettingsRow(screenText("DNS 与分流规则"), QStringLiteral("arrow.triangle.branch"),
                               QString(), SettingsRow::Trailing::chevron, QStringLiteral("routingSettings"));
    auto* onDemand = new SettingsRow(screenText("自动连接"), QStringLiteral("wifi.circle"),
                                     screenText("按 Wi-Fi / 有线网络自动连接或断开"),
                                     SettingsRow::Trailing::chevron, QStringLiteral("onDemandSettings"));
    auto* options = new SettingsRow(screenText("连接保护"), QStringLiteral("lock.shield"),
                                    screenText("断网保护、切网后刷新 DNS 缓存"),
                                    SettingsRow::Trailing::chevron, QStringLiteral("tunnelOptions"));
    network->addRow(routing_);
    network->addRow(onDemand);
    network->addRow(options);

    connect(add_, &QPushButton::clicked, logic_, &RulesLogic::newConnection);
    const auto edit = [this](const QModelIndex& index) { logic_->editConnection(index.row()); };
    // Activation covers the Enter key and, depending on the style, a single or a double click. The
    // extra connection below makes one click enough on styles that would want two.
    connect(list_, &QAbstractItemView::activated, this, edit);
    // Where a click already activates, the click must not ask twice.
    if (!list_->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, list_))
        connect(list_, &QAbstractItemView::clicked, this, edit);
    connect(routing_, &QPushButton::clicked, this, &RulesView::pushRouting);
    connect(onDemand, &QPushButton::clicked, this, &RulesView::openOnDemand);
    connect(options, &QPushButton::clicked, this, &RulesView::openTunnelOptions);
    for (auto changed :
         {&RulesLogic::routingSummaryChanged, &RulesLogic::footerChanged, &RulesLogic::lockedChanged})
        connect(logic_, changed, this, &RulesView::refresh);
    ConnectionListModel* rows = &logic_->connections();
    // Inserting and removing share one signature and fit into one list; modelReset has another and
    // is connected by itself. Changes inside a row need no call, as showList depends on the count
    // alone.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, changed, this, &RulesView::showList);
    connect(rows, &QAbstractItemModel::modelReset, this, &RulesView::showList);
    // Both run once by hand, because the signals connected above report later changes only.
    showList();
    refresh();
}

void RulesView::setLocked(bool locked) {
    logic_->setLocked(locked);
    // routingPage_ is a QPointer: null before the first push and again once the page is deleted,
    // so a closed page is skipped.
    if (routingPage_) routingPage_->logic().setLocked(locked);
}

// The lock is checked here as well as through the disabled form, so the page cannot open while
// locked whichever way the call comes.
void RulesView::pushRouting() {
    if (logic_->locked()) return;
    // A new page each time: it reads the stored settings once, now.
    routingPage_ = new RoutingSettingsView(model_, logic_->locked());
    stack_->push(routingPage_, screenText("DNS 与分流规则"), QStringLiteral("backFromRoutingSettings"));
}

void RulesView::openOnDemand() {
    if (!logic_->locked()) present(new OnDemandView(vpn_, this));
}

void RulesView::openTunnelOptions() {
    // The options as stored at this moment, each time the page opens.
    if (!logic_->locked()) present(new TunnelOptionsView(TunnelOptions::load(Preferences::standard()), this));
}

// Reads everything again from the logic, so one slot serves the signals for the summary, the
// footer and the lock.
void RulesView::refresh() {
    form_->setEnabled(!logic_->locked());
    routing_->setDetail(qt(logic_->routingSummary()));
    const auto footer = logic_->footer();
    footer_->setVisible(footer.has_value());
    footer_->setText(footer ? qt(*footer) : QString());
}

// Hides the list's parent and not just the list, so no empty row stays behind. The list must
// therefore sit in its section before the first call.
void RulesView::showList() {
    // The list's row of the section goes with its last node.
    list_->parentWidget()->setVisible(logic_->connections().rowCount() > 0);
}

}  // namespace tavorin
