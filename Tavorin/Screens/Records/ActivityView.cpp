/*
 * Builds the records tab, a segmented control over a stack of three pages, and keeps it in step
 * with ActivityLogic. Input goes to the logic's setters; its signals come back to handlers that
 * read the logic again and choose a page, rewrite the figures or replace the log text. The widgets
 * are made once by the build functions and afterwards only shown, hidden or given new text, so
 * those functions must run before the first refresh. Showing and hiding the tab tells the logic
 * when somebody is looking.
 */
#include "Screens/Records/ActivityView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Kit/AuroraBackground.h"
#include "Kit/ChangedRowsListView.h"
#include "Kit/DestructiveQuestion.h"
#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/Formatters.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassList.h"
#include "Kit/KitLook.h"
#include "Kit/ListHeight.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SearchField.h"
#include "Kit/SectionNote.h"
#include "Kit/SegmentedControl.h"
#include "Kit/SurfaceFrame.h"
#include "Kit/UnavailableView.h"
#include "Screens/Records/ActivityLogic.h"
#include "Screens/Records/RequestDelegate.h"
#include "Screens/Records/RequestListModel.h"
#include "State/AppModel.h"
#include "Tunnel/TrafficLedger.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

namespace {

using Pane = ActivityLogic::Pane;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The colour goes in through the label's own palette: copied, changed in one role and set back, so
// the other roles stay as they were.
QLabel* plain(const QString& text, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(KitLook::body());
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

// A figure row: the title, space, the value in the secondary colour. Gives the row and its
// value label.
std::pair<QWidget*, QLabel*> figureRow(GlassFormSection& section, QLabel* title) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addStretch(1);
    QLabel* value = plain(QString(), SystemColors::secondary());
    layout->addWidget(value);
    section.addRow(row);
    // Read after addRow(), because row has no parent until then. Callers show and hide this holder
    // and not the inner row, so that the whole line goes, not just its content.
    return {row->parentWidget(), value};
}

}  // namespace

ActivityView::ActivityView(AppModel& model, VPNController& vpn, TrafficLedger& ledger, QWidget* parent)
    : QWidget(parent), logic_(new ActivityLogic(model, vpn, ledger, this)) {
    // Made before the pages, since buildRequests() hands it to the list.
    requests_ = new RequestListModel(*logic_, this);
    setObjectName(QStringLiteral("activityView"));
    setWindowTitle(screenText("记录"));
    SurfaceFrame::apply(*this);
    AuroraBackground::installBehind(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panes_ = new SegmentedControl(QStringLiteral("activityPanes"), screenText("内容"));
    panes_->setMaximumWidth(360);
    // Each segment's id is the number of its enumerator, which the chosen handler casts back to a
    // Pane.
    for (const Pane pane : ActivityLogic::allPanes)
        panes_->addSegment(qt(ActivityLogic::title(pane)),
                           QStringLiteral("activityPane-") + qt(std::string(ActivityLogic::rawValue(pane))),
                           static_cast<int>(pane));
    panes_->setCurrent(static_cast<int>(logic_->section()));
    auto* controlRow = new QHBoxLayout;
    controlRow->setContentsMargins(16, 8, 16, 8);
    controlRow->addWidget(panes_);
    layout->addLayout(controlRow);

    stack_ = new QStackedWidget;
    // The pages must be added in the order of Pane, because its number is used as the stack's
    // index: requests 0, traffic 1, events 2. Swapped calls would put a page under the wrong
    // segment.
    stack_->addWidget(buildRequests());
    stack_->addWidget(buildTraffic());
    stack_->addWidget(buildEvents());
    layout->addWidget(stack_, 1);

    connect(panes_, &SegmentedControl::chosen, logic_,
            [this](int id) { logic_->setSection(static_cast<Pane>(id)); });
    // Page and control both follow the logic and not the click, so a pane set through setSection()
    // from elsewhere moves the two together.
    connect(logic_, &ActivityLogic::sectionChanged, this, [this] {
        stack_->setCurrentIndex(static_cast<int>(logic_->section()));
        panes_->setCurrent(static_cast<int>(logic_->section()));
    });
    connect(logic_, &ActivityLogic::requestsChanged, this, &ActivityView::refreshRequests);
    connect(logic_, &ActivityLogic::trafficChanged, this, &ActivityView::refreshTraffic);
    connect(logic_, &ActivityLogic::logsChanged, this,
            [this] { logs_->setPlainText(qt(logic_->model().logs())); });
    // The signal the logic sent from its own constructor came before these connects, so the first
    // state is fetched by hand. The event log needs no such call, as buildEvents() fills it.
    refreshRequests();
    refreshTraffic();
}

// A tab deleted while in view gets no hide event of its own: it leaves here, while whatever
// the controller answers (clearing the statistics of a stopped tunnel) still reaches a whole tab.
ActivityView::~ActivityView() { logic_->leave(); }

QWidget* ActivityView::buildRequests() {
    // The order fixes the indexes refreshRequests() uses: 0 is the placeholder, 1 the list with
    // its search field.
    requestStates_ = new QStackedWidget;
    requestStates_->addWidget(
        new UnavailableView(QStringLiteral("list.bullet.rectangle"), screenText("连接后显示请求记录"),
                            screenText("记录经过 VPN 的域名、目标地址、命中规则和流量。")));
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    search_ = makeSearchField(QStringLiteral("requestSearch"), screenText("搜索域名或线路"));
    connect(search_, &QLineEdit::textChanged, logic_,
            [this](const QString& text) { logic_->setSearch(text.toStdString()); });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);
    // Rows of one height: a report repaints only the rows it changed.
    auto* glass = new GlassList(false, nullptr, new ChangedRowsListView);
    requestList_ = glass->view();
    requestList_->setObjectName(QStringLiteral("requestList"));
    requestList_->setModel(requests_);
    // Neither setModel() nor setItemDelegate() takes ownership. The delegate therefore gets the
    // list as its parent, while the model belongs to this tab.
    requestList_->setItemDelegate(new RequestDelegate(requestList_));
    // The footer sits under the last request, not at the tab's bottom edge.
    keepHeightToRows(*glass);
    layout->addWidget(glass, 1);
    auto* note = new SectionNote(screenText("记录只保存在本次连接的内存中，最多 300 条，断开后清空。"));
    note->setContentsMargins(30, 0, 30, 0);
    layout->addWidget(note);
    layout->addStretch();  // takes the room once the list has all its rows
    requestStates_->addWidget(list);
    return requestStates_;
}

QWidget* ActivityView::buildTraffic() {
    auto* form = new GlassForm;
    // This section holds both of its states at once, the "未连接" row and the live figure rows;
    // refreshTraffic() shows one or the other.
    live_ = form->addSection(screenText("实时"));
    notConnected_ = plain(screenText("未连接"), SystemColors::secondary());
    live_->addRow(notConnected_);
    // The order is tied to the indexes in refreshTraffic(): 0 and 1 are the rates, 2 and 3 the
    // totals of this connection.
    const char* liveTitles[] = {"上传速度", "下载速度", "本次上传", "本次下载"};
    for (std::size_t i = 0; i < liveValues_.size(); ++i)
        std::tie(liveRows_[i], liveValues_[i]) =
            figureRow(*live_, plain(screenText(liveTitles[i]), PelluxTheme::ink()));

    routes_ = form->addSection(screenText("本次按线路"), screenText("按当前保留的请求记录统计。"));
    // The titles start empty because routeTotals() delivers them together with the sums. The row
    // holders are dropped, since these rows are hidden only as a whole section.
    for (std::size_t i = 0; i < routeValues_.size(); ++i) {
        routeTitles_[i] = plain(QString(), PelluxTheme::ink());
        routeValues_[i] = figureRow(*routes_, routeTitles_[i]).second;
    }

    today_ = form->addSection(screenText("今天"));
    // Row i is labelled from allKinds[i], but refreshTraffic() finds a row by the number of its
    // kind. The two orders must agree, or a figure would land beside another network's name.
    for (std::size_t i = 0; i < todayValues_.size(); ++i)
        std::tie(todayRows_[i], todayValues_[i]) = figureRow(
            *today_, plain(qt(TrafficLedger::label(TrafficLedger::allKinds[i])), PelluxTheme::ink()));
    // The footer of "今天" names the current network, under its card as every section's note.
    networkNote_ = form->addNote();

    // The blank header holds the place of the text with the start date, which refreshTraffic()
    // sets each time because that date can change.
    allTime_ =
        form->addSection(QStringLiteral(" "), screenText("只统计经过 VPN "
                                                         "的流量。打开本页或首页时按当时所在网络记账；应用不"
                                                         "在前台期间的流量会在下次打开时记到当前网络。"));
    for (std::size_t i = 0; i < allTimeValues_.size(); ++i)
        std::tie(allTimeRows_[i], allTimeValues_[i]) = figureRow(
            *allTime_, plain(qt(TrafficLedger::label(TrafficLedger::allKinds[i])), PelluxTheme::ink()));
    QPushButton* reset = makeFormActionButton(screenText("清零统计"), QStringLiteral("resetTraffic"));
    QPalette red = reset->palette();
    red.setColor(QPalette::ButtonText, SystemColors::red());
    reset->setPalette(red);
    connect(reset, &QPushButton::clicked, this, &ActivityView::confirmReset);
    allTime_->addRow(reset);
    // Under the reset: why the totals are not stored (the reset and the counting alike).
    ledgerError_ = plain(QString(), SystemColors::red());
    ledgerError_->setObjectName(QStringLiteral("trafficSaveError"));
    ledgerError_->setWordWrap(true);
    ledgerError_->setFont(KitLook::caption());
    allTime_->addRow(ledgerError_);
    return form;
}

QWidget* ActivityView::buildEvents() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 0, 16, 16);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto* refresh = new QPushButton(screenText("刷新"));
    refresh->setObjectName(QStringLiteral("refreshLogs"));
    refresh->setMinimumHeight(44);
    refresh->setFlat(true);
    refresh->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(PelluxTheme::accent().name()));
    connect(refresh, &QPushButton::clicked, logic_, &ActivityLogic::refreshLogs);
    bar->addWidget(refresh);
    layout->addLayout(bar);
    logs_ = new QPlainTextEdit;
    logs_->setObjectName(QStringLiteral("eventLog"));
    logs_->setReadOnly(true);
    // Set after setReadOnly(), which by itself leaves only selection by mouse; the keyboard is
    // added here so the log can be selected and copied without one.
    logs_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Needs a caption font that is sized in pixels, as pixelSize() gives -1 for one sized in
    // points.
    mono.setPixelSize(KitLook::caption().pixelSize());
    logs_->setFont(mono);
    logs_->setMaximumWidth(760);
    logs_->setFrameShape(QFrame::NoFrame);
    logs_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Shows what the model already holds; later text arrives through logsChanged.
    logs_->setPlainText(qt(logic_->model().logs()));
    auto* centred = new QHBoxLayout;
    centred->addWidget(logs_, 0);
    layout->addLayout(centred, 1);
    return page;
}

// Only the tab's own showing and hiding count (a tab switch, the window's first showing):
// minimising and restoring arrive as spontaneous events and leave the count alone.
void ActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) logic_->appear();
}

void ActivityView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) logic_->leave();
}

// Follows the report alone, not the search: a search that finds nothing leaves an empty list with
// its field still in reach, rather than the placeholder.
void ActivityView::refreshRequests() { requestStates_->setCurrentIndex(logic_->available() ? 1 : 0); }

// Rewrites the whole traffic page from the logic, whichever source changed. The live figures and
// the routes depend on a report, while the ledger's totals, the network note and the save error
// are shown with or without a connection.
void ActivityView::refreshTraffic() {
    const bool available = logic_->available();
    // Hides the row's holder, as for the figure rows, and not just the label inside it.
    notConnected_->parentWidget()->setVisible(!available);
    for (QWidget* row : liveRows_) row->setVisible(available);
    if (available) {
        // Can be dereferenced because available() is false when there is no report.
        const TunnelStatsReport& stats = *logic_->vpn().stats();
        liveValues_[0]->setText(qt(ActivityLogic::rate(stats.uplinkRate)));
        liveValues_[1]->setText(qt(ActivityLogic::rate(stats.downlinkRate)));
        liveValues_[2]->setText(Formatters::byteCount(stats.uplinkTotal));
        liveValues_[3]->setText(Formatters::byteCount(stats.downlinkTotal));
        const auto totals = logic_->routeTotals();
        // Bounded by both sizes, as the totals come as a list and the labels are a fixed array.
        // Index 0 is the proxy sum, 1 the direct one.
        for (std::size_t i = 0; i < totals.size() && i < routeValues_.size(); ++i) {
            routeTitles_[i]->setText(qt(totals[i].first));
            routeValues_[i]->setText(Formatters::byteCount(totals[i].second));
        }
    }
    routes_->setSectionVisible(available);
    // Serves today and the all-time totals alike. Every row is hidden first and only those
    // networkRows() returns are shown again: without other traffic it returns two, and the third
    // row stays away.
    const auto fill = [this](const TrafficTotals& totals, std::array<QWidget*, 3>& rows,
                             std::array<QLabel*, 3>& values) {
        for (QWidget* row : rows) row->hide();
        for (const auto& shown : logic_->networkRows(totals)) {
            // The kind's number picks the row, not the position in the returned list, so a row
            // left out does not shift the ones after it.
            const auto at = static_cast<std::size_t>(shown.kind);
            rows[at]->show();
            values[at]->setText(qt(shown.figure));
        }
    };
    fill(logic_->ledger().today(), todayRows_, todayValues_);
    fill(logic_->ledger().allTime(), allTimeRows_, allTimeValues_);
    networkNote_->setText(qt(logic_->networkNote()));
    allTime_->setHeader(qt(logic_->allTimeHeader()));
    // The label's parent goes along so that the message's row can be handled with its text.
    showFormMessage(*ledgerError_, logic_->ledger().saveError(), FormMessageTone::error,
                    ledgerError_->parentWidget());
}

void ActivityView::confirmReset() {
    // While a question is held here, another press of the button does nothing, so two of them
    // cannot stand over each other.
    if (confirmation_) return;
    const AskedQuestion question = askDestructive({.identifier = QStringLiteral("resetTrafficDialog"),
                                                   .windowTitle = screenText("清零全部流量统计？"),
                                                   .text = screenText("清零全部流量统计？"),
                                                   .action = screenText("清零"),
                                                   .actionIdentifier = QStringLiteral("confirmResetTraffic"),
                                                   .cancelIdentifier = QStringLiteral("cancelResetTraffic")},
                                                  this);
    confirmation_ = question.box;
    // Only the confirming button reaches the ledger; cancelling or closing the question leaves the
    // totals as they are.
    connect(question.action, &QPushButton::clicked, logic_, &ActivityLogic::resetTraffic);
    // open() returns at once and does not wait for the answer, so the connection above has to be
    // in place before it.
    confirmation_->open();
}

}  // namespace tavorin
