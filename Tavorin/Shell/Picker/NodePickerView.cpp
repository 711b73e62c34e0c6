/*
 * Builds and drives the picker sheet: a stack whose page 0 holds the bar, the search field and the
 * list, with a group page pushed after it on request. Search text, clicks, keys and menu choices
 * go to NodePickerLogic, whose signals come back to refresh the header controls, open a child
 * sheet, push a page or close the dialog. The controls on the head rows are index widgets that go
 * with their rows, so they are held in QPointers and installed again when missing. Tab stops are
 * worked out afresh at every press, because the list counts as two stops with those controls
 * between them.
 */
#include "Shell/Picker/NodePickerView.h"

#include <QActionGroup>
#include <QCursor>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "Kit/ActivityIcon.h"
#include "Kit/FocusChain.h"
#include "Kit/GlassList.h"
#include "Kit/KitLook.h"
#include "Kit/PageBarItems.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PickerLatency.h"
#include "Kit/PlainPage.h"
#include "Kit/ScreenText.h"
#include "Kit/SearchField.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/SurfaceFrame.h"
#include "Kit/Symbols.h"
#include "Platform/FreedMemory.h"
#include "Shell/Picker/CapsuleButton.h"
#include "Shell/Picker/NodePickerDelegate.h"
#include "Shell/Picker/NodePickerListModel.h"
#include "Shell/Picker/NodePickerListView.h"
#include "Shell/Picker/NodePickerLogic.h"
#include "State/AppModel.h"

namespace tavorin {

namespace {

using RowKind = NodePickerListModel::RowKind;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A menu entry's text: "&" would otherwise mark a shortcut.
QString actionText(const std::string& text) {
    // A title such as "R&D" becomes "R&&D", which Qt draws as "R&D" instead of underlining the D.
    return qt(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Style sheet for the small round-ended buttons of the node header. The first arg call fills %1,
// in both rules, and %2 together; each later call fills the lowest marker still left, so the order
// of the calls must follow the numbers: fill in %3 to %6, edge in %7 to %10, the disabled text
// colour in %11. The radius of 15 is half the minimum height of 30, which rounds the ends.
QString capsuleStyle(const char* selector) {
    const QColor fill = PelluxTheme::rowGlass();
    const QColor edge = PelluxTheme::glassEdge();
    return QStringLiteral(
               "%1 { color: %2; background-color: rgba(%3,%4,%5,%6); border: 1px solid rgba(%7,%8,%9,%10);"
               " border-radius: 15px; padding: 0 10px; min-height: 30px; outline: none; }"
               " %1:disabled { color: %11; }")
        .arg(QLatin1String(selector), PelluxTheme::accent().name())
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(fill.alpha())
        .arg(edge.red())
        .arg(edge.green())
        .arg(edge.blue())
        .arg(edge.alpha())
        .arg(SystemColors::secondary().name());
}

}  // namespace

// The order of construction matters: the prober moves into latency_ before the logic takes a
// reference to it, the list model needs the logic, and buildListPage uses both. The logic and the
// list model are children of the dialog, so the raw pointers need no delete here.
NodePickerView::NodePickerView(AppModel& model, ClientFeatures& features,
                               std::unique_ptr<PickerLatency> latency, bool locked, NodePickerPages pages,
                               QWidget* parent)
    : QDialog(parent), latency_(std::move(latency)), pages_(std::move(pages)) {
    logic_ = new NodePickerLogic(model, features, *latency_, locked, this);
    model_ = new NodePickerListModel(*logic_, this);
    setObjectName(QStringLiteral("nodePicker"));
    setWindowTitle(screenText("节点"));
    setWindowModality(Qt::WindowModal);
    SurfaceFrame::apply(*this);
    resize(SurfaceFrame::idealSize);

    stack_ = new QStackedWidget;
    // The list page is added first and pushed pages are appended, so index 0 means "the list is
    // showing" wherever the stack is asked.
    stack_->addWidget(buildListPage());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    connect(logic_, &NodePickerLogic::dismissRequested, this, &QDialog::accept);
    connect(logic_, &NodePickerLogic::editNodeRequested, this, [this](const clientcore::NodeProfile& node) {
        // A builder that is not set gives null, and openSheet then makes a plain page with this
        // title. The lock is read when the request comes, so the editor starts with the current
        // flag and not the one the picker was opened with.
        openSheet(pages_.connectionEditor ? pages_.connectionEditor(this, node, logic_->locked()) : nullptr,
                  screenText("编辑节点 %@", {node.name}));
    });
    connect(logic_, &NodePickerLogic::viaRequested, this, [this](const clientcore::NodeProfile& node) {
        openSheet(pages_.viaPicker ? pages_.viaPicker(this, node) : nullptr, screenText("前置代理"));
    });
    connect(logic_, &NodePickerLogic::newGroupRequested, this, [this] {
        openSheet(pages_.groupEditor ? pages_.groupEditor(this) : nullptr, screenText("新建代理组"));
    });
    connect(logic_, &NodePickerLogic::groupPageRequested, this, &NodePickerView::pushGroupPage);
    connect(logic_, &NodePickerLogic::lockedChanged, this, &NodePickerView::refreshHeader);
    connect(latency_.get(), &PickerLatency::runningChanged, this, &NodePickerView::refreshHeader);
    connect(logic_, &NodePickerLogic::orderChanged, this, &NodePickerView::refreshHeader);
    connect(&model, &AppModel::snapshotChanged, this, &NodePickerView::refreshHeader);
    // Connected after buildListPage has given the list its model. Qt calls slots in the order of
    // connection, so the list has already handled the insertion or reset when installRowControls
    // asks it for its index widgets.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &NodePickerView::installRowControls);
    connect(model_, &QAbstractItemModel::modelReset, this, &NodePickerView::installRowControls);
    // The rows that exist already sent no signal to this view, so their controls are made here. It
    // has to follow the layout above: setTabOrder links only widgets of one window, and the page
    // joins this window when the stack is added.
    installRowControls();
    search_->setFocus();  // the sheet opens on its search; Down moves into the rows
}

// Defined here because the header only declares PickerLatency, and destroying the unique_ptr needs
// the complete type.
NodePickerView::~NodePickerView() = default;

// The header knows NodePickerListView by name only; the conversion to its QListView base needs the
// full class, hence a definition here.
QListView& NodePickerView::list() const { return *list_; }

// The logic comes first: when the flag changes, its lockedChanged signal refreshes the header
// controls.
void NodePickerView::setLocked(bool locked) {
    logic_->setLocked(locked);
    // A pushed group page follows the flag too.
    if (groupPage_) QMetaObject::invokeMethod(groupPage_, "setLocked", Q_ARG(bool, locked));
}

// Makes page 0 of the stack and sets done_, search_, list_ and delegate_ on the way. It needs
// logic_ and model_, and returns the page without a parent; the stack takes it over.
QWidget* NodePickerView::buildListPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new SheetBar(screenText("节点"));
    QPushButton* done = bar->addConfirmation(screenText("完成"), QStringLiteral("doneNodes"));
    done_ = done;
    connect(done, &QPushButton::clicked, logic_, &NodePickerLogic::done);
    layout->addWidget(bar);

    search_ = makeSearchField(QStringLiteral("nodeSearch"), screenText("搜索节点或代理组"));
    // The filter lets eventFilter see Down in the field and move the focus to the rows.
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { logic_->setSearch(text.toStdString()); });
    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 0, 16, 8);
    searchLayout->addWidget(search_);
    layout->addWidget(searchRow);

    // The delegate, made below for the view, knows the rows' heights and where their pills lie.
    auto* view = new NodePickerListView(
        NodePickerListModel::latencyRoles(), NodePickerDelegate::rowInset,
        [this](int row) { return delegate_->rowHeight(row); },
        [this](const QModelIndex& index, const QStyleOptionViewItem& option) {
            // Both functions read delegate_ when they are called, not when they are made. It is
            // still null at this point and is set a few lines below, so the view must not call
            // them before that.
            return delegate_->pillRect(index, option);
        });
    auto* glass = new GlassList(true, nullptr, view);
    list_ = view;
    list_->setObjectName(QStringLiteral("nodeList"));
    list_->setModel(model_);
    connect(model_, &NodePickerListModel::nodeRowsReordered, view, &NodePickerListView::reorderedWithin);
    delegate_ = new NodePickerDelegate(*logic_, *model_, *list_);
    list_->setItemDelegate(delegate_);
    // Qt's selection stays unused: the keyboard code works with the current index alone, and the
    // node, group or fastest entry in use is the logic's to know.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Return, Tab, Delete and the loss of focus on the list are handled in eventFilter, ahead of
    // the view's own key handling.
    list_->installEventFilter(this);
    // The keyboard starts at a row itself whenever another row becomes current.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, delegate_,
            &NodePickerDelegate::clearFocusedPart);
    connect(list_, &QWidget::customContextMenuRequested, this, &NodePickerView::showMenu);
    layout->addWidget(glass, 1);
    return page;
}

// Runs at construction and after every insertion or reset. A row that already has its index widget
// is left alone, so repeated calls add nothing twice. It ends with refreshHeader and orderTabs,
// since a new control has neither its state nor its place in the tab chain yet.
void NodePickerView::installRowControls() {
    // The header of the node section and the new-group button are real controls on their rows.
    for (int row = 0; row < model_->rowCount(); ++row) {
        const RowKind kind = model_->kind(row);
        if (kind == RowKind::node) break;  // the head rows come first
        const QModelIndex index = model_->index(row);
        if (kind == RowKind::nodeHeader && !list_->indexWidget(index)) {
            auto* header = new QWidget;
            auto* layout = new QHBoxLayout(header);
            layout->setContentsMargins(30, 8, 16, 4);
            auto* title = new QLabel(screenText("节点"));
            title->setTextFormat(Qt::PlainText);
            title->setFont(KitLook::weighted(KitLook::caption(), QFont::DemiBold));
            QPalette colours = title->palette();
            colours.setColor(QPalette::WindowText, SystemColors::secondary());
            title->setPalette(colours);
            layout->addWidget(title);
            layout->addStretch(1);

            // Its text and the checked entry are left to refreshHeader, which also runs when the
            // order changes without the menu.
            auto* order = new CapsuleButton<QToolButton>;
            order->setObjectName(QStringLiteral("nodeOrder"));
            // The button shows the chosen order; "排序" names it.
            order->setAccessibleName(screenText("排序"));
            order->setToolTip(screenText("排序"));
            order->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            order->setLayoutDirection(Qt::RightToLeft);  // the chevrons after the text
            order->setIcon(Symbols::icon(QStringLiteral("chevron.up.chevron.down"), PelluxTheme::accent()));
            order->setPopupMode(QToolButton::InstantPopup);
            order->setStyleSheet(capsuleStyle("QToolButton") +
                                 QStringLiteral(" QToolButton::menu-indicator { image: none; }"));
            order->setFont(KitLook::weighted(KitLook::caption(), QFont::DemiBold));
            auto* menu = new QMenu(order);
            menu->setLayoutDirection(Qt::LeftToRight);
            auto* choices = new QActionGroup(menu);
            for (const NodeListFilter::Order value : NodeListFilter::allOrders) {
                QAction* action = menu->addAction(actionText(NodeListFilter::label(value)));
                action->setCheckable(true);
                // refreshHeader compares this number with the logic's order to find the entry to
                // check.
                action->setData(static_cast<int>(value));
                choices->addAction(action);
                // Connected to triggered, which only a user's pick sends. The setChecked calls in
                // refreshHeader send toggled at most, so keeping the menu in step is not taken for
                // a choice that sticks.
                connect(action, &QAction::triggered, logic_, [this, value] { logic_->chooseOrder(value); });
            }
            order->setMenu(menu);
            layout->addWidget(order);

            auto* test = new CapsuleButton<QPushButton>;
            test->setObjectName(QStringLiteral("testLatency"));
            testActivity_ = new ActivityIcon(*test);
            test->setStyleSheet(capsuleStyle("QPushButton"));
            test->setFont(KitLook::weighted(KitLook::caption(), QFont::DemiBold));
            // Held as the style gives it: the turning arc checks its place on every step, and
            // asking the style sheet for the size each time cost more than the step's repaint.
            test->setIconSize(test->iconSize());
            test->setCursor(Qt::PointingHandCursor);
            connect(test, &QPushButton::clicked, logic_, &NodePickerLogic::testAll);
            layout->addWidget(test);

            // Filtered for FocusIn, so that eventFilter can scroll the header row into sight when
            // Tab reaches one of these.
            for (QWidget* control : {static_cast<QWidget*>(order), static_cast<QWidget*>(test)})
                control->installEventFilter(this);
            // The list owns the header from here on and deletes it with its row. The pointers kept
            // below then turn null by themselves, which is why their users test them first.
            list_->setIndexWidget(index, header);
            header_ = header;
            testButton_ = test;
            orderButton_ = order;
        }
        if (kind == RowKind::newGroup && !list_->indexWidget(index)) {
            // The button covers the glass row exactly, so its focus ring sits on the row.
            auto* holder = new QWidget;
            auto* holderLayout = new QHBoxLayout(holder);
            holderLayout->setContentsMargins(NodePickerDelegate::rowInset, 0, NodePickerDelegate::rowInset,
                                             0);
            auto* button = new QPushButton(screenText("新建代理组"));
            holderLayout->addWidget(button);
            button->setObjectName(QStringLiteral("newGroup"));
            button->setAccessibleName(screenText("新建代理组"));
            button->setIcon(Symbols::icon(QStringLiteral("square.stack.3d.up"), PelluxTheme::accent()));
            button->setFlat(true);
            button->setStyleSheet(
                // The ring follows the row's shape, just inside it; the text keeps the rows' inset.
                QStringLiteral(
                    "QPushButton { text-align: left; padding-left: 10px; color: %1; min-height: 40px;"
                    " margin: 2px; border: 2px solid transparent; border-radius: 8px; outline: none; }"
                    " QPushButton:focus { border-color: %3; }"
                    " QPushButton:disabled { color: %2; }")
                    .arg(PelluxTheme::accent().name(), SystemColors::secondary().name(),
                         PelluxTheme::accent().name()));
            connect(button, &QPushButton::clicked, logic_, &NodePickerLogic::createGroup);
            button->installEventFilter(this);
            // The holder, not the button, is the index widget. scrollToRowOf therefore looks for
            // an ancestor of the focused control and not for the control itself.
            list_->setIndexWidget(index, holder);
            newGroupButton_ = button;
        }
    }
    refreshHeader();
    orderTabs();
}

void NodePickerView::orderTabs() {
    // Qt's own chain, for a focus that is no stop of focusNextPrevChild (a control hidden or
    // disabled while it had it): the bar, the search, the rows, the controls on the rows.
    QWidget* previous = done_;
    // Links are made from one existing control to the next. Without a new-group row, for example,
    // the list is followed directly by the order button, because previous does not move on a null
    // entry.
    for (QWidget* next :
         {static_cast<QWidget*>(search_), static_cast<QWidget*>(list_),
          static_cast<QWidget*>(newGroupButton_.data()), static_cast<QWidget*>(orderButton_.data()),
          static_cast<QWidget*>(testButton_.data())}) {
        if (!next) continue;
        setTabOrder(previous, next);
        previous = next;
    }
}

// The stops that Tab can reach now, in reading order. They are computed per key press because rows
// come and go and controls are hidden or disabled. Suppose three rows stand before a new-group row
// at 3, the node header at 4 and four nodes from 5: headEnd is 3 and nodesFrom is 5, so the list
// gives the stops 0 to 2 and 5 to 8.
std::vector<NodePickerView::TabStop> NodePickerView::tabStops() const {
    // The rows before the first control on the list's rows, and the node rows.
    int headEnd = -1;
    // Without node rows this stays at the row count, and the range built from it below ends one
    // before it starts.
    int nodesFrom = model_->rowCount();
    for (int row = 0; row < model_->rowCount(); ++row) {
        const RowKind kind = model_->kind(row);
        if (kind == RowKind::node) {
            nodesFrom = row;
            break;
        }
        if (headEnd < 0 && (kind == RowKind::newGroup || kind == RowKind::nodeHeader)) headEnd = row;
    }
    std::vector<TabStop> stops;
    const auto addControls = [&stops](std::initializer_list<QWidget*> controls) {
        for (QWidget* control : controls)
            if (control && control->isVisible() && control->isEnabled()) stops.push_back({control});
    };
    const auto addRows = [&](int first, int last) {
        // A range in which the list finds no row to enter makes no stop, so focusNextPrevChild
        // cannot pick a target without a row.
        if (list_->rowToEnter(first, last, Qt::TabFocusReason).isValid())
            stops.push_back({list_, first, last});
    };
    addControls({done_, search_});
    addRows(0, headEnd - 1);
    addControls({newGroupButton_.data(), orderButton_.data(), testButton_.data()});
    addRows(nodesFrom, nodesFrom + model_->nodeRowCount() - 1);
    return stops;
}

// Moves the focus along tabStops, wrapping at both ends. A pushed page, or a focus that matches no
// stop, is left to Qt's chain.
bool NodePickerView::focusNextPrevChild(bool next) {
    if (stack_->currentIndex() != 0) return QDialog::focusNextPrevChild(next);
    const std::vector<TabStop> stops = tabStops();
    QWidget* focused = focusWidget();
    const int current = list_->currentIndex().row();
    // The list can be in the stops twice, so the current row decides which of the two the focus is
    // on. With no current row, -1, neither matches.
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const TabStop& stop) {
        return stop.control == focused &&
               (stop.control != list_ || (current >= stop.firstRow && current <= stop.lastRow));
    });
    if (at == stops.end()) return QDialog::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    // Going back adds count - 1 instead of subtracting 1, which keeps the sum from going negative:
    // of five stops, the first (0) leads to (0 + 4) % 5 = 4, and forward from the last to (4 + 1)
    // % 5 = 0.
    const TabStop& target =
        stops[static_cast<std::size_t>((at - stops.begin() + (next ? 1 : count - 1)) % count)];
    if (target.control != list_) {
        target.control->setFocus(reason);
        return true;
    }
    // From the search the list is entered where the user looks, whichever rows those are.
    const bool fromSearch = focused == search_ && next;
    const QModelIndex row = fromSearch ? list_->rowToEnter(0, model_->rowCount() - 1, reason)
                                       : list_->rowToEnter(target.firstRow, target.lastRow, reason);
    // The row becomes current before the list gets the focus. NoUpdate moves the current index
    // without touching the selection.
    list_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    list_->setFocus(reason);
    list_->scrollTo(row);
    // Backwards, a row is entered at its last button, the mirror of stepping through it forwards.
    // This must come after setCurrentIndex, since a change of the current row clears the focused
    // part.
    if (!next) delegate_->focusLastButton(row);
    return true;
}

// Brings the controls on the head rows in line with the logic. Every value is read anew, so any of
// the connected signals may call it, in any order and more than once; a control whose row is gone
// is skipped.
void NodePickerView::refreshHeader() {
    if (testButton_) {
        const bool running = logic_->latency().running();
        testButton_->setVisible(logic_->showsTestButton());
        // Disabled during a run, so a click cannot start a second one from here. tabStops leaves a
        // disabled button out as well.
        testButton_->setEnabled(!running);
        // Node latency test in progress / Node picker: test the latency of every node
        testButton_->setText(running ? screenText("测速中") : screenText("全部测速"));
        testButton_->setAccessibleName(testButton_->text());
        testActivity_->setRunning(running);
        testButton_->setIcon(running ? testActivity_->icon()
                                     : Symbols::icon(QStringLiteral("speedometer"), PelluxTheme::accent()));
    }
    if (orderButton_) {
        orderButton_->setVisible(logic_->showsOrderPicker());
        for (QAction* action : orderButton_->menu()->actions())
            action->setChecked(action->data().toInt() == static_cast<int>(logic_->order()));
        orderButton_->setText(actionText(NodeListFilter::label(logic_->order())));
    }
    if (newGroupButton_) newGroupButton_->setEnabled(logic_->newGroupEnabled());
}

// For a scroll area Qt gives this position in viewport coordinates, so it goes to indexAt as it is
// and is mapped to the screen through the viewport. Rows other than nodes have no menu, and
// neither has a node for which the logic returns no entries.
void NodePickerView::showMenu(const QPoint& position) {
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid() || model_->kind(index.row()) != RowKind::node) return;
    // A copy, because exec below runs its own event loop: the profile and the rows may change
    // while the menu is open, and the actions must still mean the node that was clicked.
    const clientcore::NodeProfile node = *model_->node(index.row());
    const auto entries = logic_->menu(node);
    if (entries.empty()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("nodeMenu"));
    for (const auto& entry : entries) {
        QAction* action = menu.addAction(
            Symbols::icon(qt(entry.symbol), entry.destructive ? SystemColors::red() : PelluxTheme::accent()),
            actionText(entry.title));
        connect(action, &QAction::triggered, this, [this, node, entry] {
            if (entry.action == NodePickerLogic::MenuEntry::Action::chooseVia) logic_->chooseVia(node);
            // The returned task is dropped on purpose of the call alone: a QCoro coroutine starts
            // at once and goes on without its task object.
            if (entry.action == NodePickerLogic::MenuEntry::Action::remove) logic_->deleteNode(node.id);
        });
    }
    menu.exec(list_->viewport()->mapToGlobal(position));
    // The pointer may have left the row while the menu had it.
    list_->pointerAt(list_->viewport()->mapFromGlobal(QCursor::pos()));
}

void NodePickerView::scrollToRowOf(const QWidget& control) {
    // Controls sit on the head rows only, so the search ends at the first node row however long
    // the list is.
    for (int row = 0; row < model_->rowCount() && model_->kind(row) != RowKind::node; ++row) {
        const QModelIndex index = model_->index(row);
        if (const QWidget* holder = list_->indexWidget(index); holder && holder->isAncestorOf(&control)) {
            list_->scrollTo(index);
            return;
        }
    }
}

// Watches the search field, the list and the controls on the head rows. True means the key is used
// up; what is passed on to QDialog continues to the watched widget.
bool NodePickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::FocusOut) delegate_->clearFocusedPart();
    if (event->type() == QEvent::FocusIn && watched != list_ && watched != search_) {
        // A control on a row of the list, reached by Tab in a list scrolled away from it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            scrollToRowOf(*static_cast<QWidget*>(watched));
    }
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == search_ && key == Qt::Key_Down) {
        // Handing over the Tab reason makes Down enter the list as the Tab key would.
        list_->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched != list_) return QDialog::eventFilter(watched, event);
    const QModelIndex index = list_->currentIndex();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {  // the focused button of the row, else the row's choice, as a click
            const NodePickerDelegate::Part part = delegate_->focusedPart(index);
            // With no current row the key is still consumed and nothing is activated.
            if (index.isValid())
                delegate_->activate(
                    index, part == NodePickerDelegate::Part::none ? NodePickerDelegate::Part::choice : part);
            return true;
        }
        case Qt::Key_Tab:  // into the current row's buttons, then on to the next control
        case Qt::Key_Backtab:
            // Once stepFocus finds no further button, the key goes on to the list, whose Tab
            // handling ends up in focusNextPrevChild.
            if (index.isValid() && delegate_->stepFocus(index, key == Qt::Key_Tab)) return true;
            return QDialog::eventFilter(watched, event);
        case Qt::Key_Delete:  // as the row's delete button
            if (index.isValid()) delegate_->activate(index, NodePickerDelegate::Part::deleteButton);
            return true;
        default:
            return QDialog::eventFilter(watched, event);
    }
}

void NodePickerView::keyPressEvent(QKeyEvent* event) {
    // Return never closes the sheet through a default button: a focused button handles its
    // own Return, and the list's rows take it as their choice.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Esc on a pushed page goes back one page; on the list it closes the sheet.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        stack_->currentIndex() != 0) {
        event->accept();
        popPage();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Shows a sheet over the picker, one at a time: childSheet_ is a QPointer that turns null when the
// closed sheet is deleted, which lets the next request through. A null sheet is replaced by a
// plain page with the placeholder as its title.
void NodePickerView::openSheet(QDialog* sheet, const QString& placeholder) {
    if (childSheet_) return;
    if (!sheet) {
        sheet = new QDialog(this);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new SheetBar(placeholder);
        QPushButton* close = bar->addConfirmation(screenText("完成"), QStringLiteral("closePlaceholder"));
        connect(close, &QPushButton::clicked, sheet, &QDialog::accept);
        layout->addWidget(bar);
        layout->addWidget(new PlainPage(placeholder), 1);
        SurfaceFrame::apply(*sheet);
        sheet->resize(SurfaceFrame::idealSize);
    }
    // A change of parent clears a widget's window type, so this precedes the steps that treat the
    // sheet as a window. For a sheet built with this parent it changes nothing.
    sheet->setParent(this);
    dialogOfWindow(*sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    handBackFreedMemoryWhenGone(*sheet);
    childSheet_ = sheet;
    // Returns at once; the sheet runs in the normal event loop and deletes itself when closed.
    sheet->open();
}

// Wraps the group page in a bar with a back button and shows it as a new page of the stack. The
// page gets the lock as it is now; later changes reach it through groupPage_ in setLocked.
void NodePickerView::pushGroupPage(const clientcore::Uuid& id) {
    QWidget* content = pages_.groupPage ? pages_.groupPage(id, logic_->locked()) : nullptr;
    if (!content) content = new PlainPage(screenText("代理组详情"));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new SheetBar(content->windowTitle());
    // The bar starts with the title the page has now and follows it when it changes.
    connect(content, &QWidget::windowTitleChanged, bar, &SheetBar::setTitle);
    groupPage_ = content;
    QPushButton* back = bar->addBack(QStringLiteral("backToNodes"));
    PageBarItems::place(*content, *bar);
    layout->addWidget(bar);
    layout->addWidget(content, 1);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    FocusChain::orderByLayout(*page);  // the bar's buttons first, as they read
    connect(back, &QPushButton::clicked, this, &NodePickerView::popPage);
}

// Does nothing on the list page, which is never removed.
void NodePickerView::popPage() {
    QWidget* page = stack_->currentWidget();
    if (stack_->currentIndex() == 0 || page == nullptr) return;
    stack_->setCurrentIndex(0);
    // Deferred, because this can run inside the clicked signal of the page's own back button,
    // which must outlive its handler. The content goes with the page, and groupPage_ turns null
    // then.
    page->deleteLater();
    // The focus was inside the page that is now hidden; the list takes it so that the keys work on
    // the rows again.
    list_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavorin
