/*
 * Builds the home tab's widgets once, then keeps them in step with the window root and its model.
 * Most change signals meet in refreshSoon(), which folds a burst into one refresh() on a later
 * event-loop turn. That pass updates the header and connection section every time, but touches the
 * cards only after showCards() has let them in, and remakes their contents only when a stored key
 * or profile count differs. The quota card takes its own path through showQuota(). Presses travel
 * the other way, from the views' signals to setters on the root or to coroutines that change the
 * model.
 */
#include "Shell/Home/HomePage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kit/AuroraBackground.h"
#include "Kit/FocusChain.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxMark.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/Symbols.h"
#include "Shell/Home/ConnectionSectionView.h"
#include "Shell/Home/CurrentNodeCardView.h"
#include "Shell/Home/HomeCard.h"
#include "Shell/Home/RoutingCardView.h"
#include "Shell/Home/SubscriptionsCardView.h"
#include "Shell/Summary/QuotaCard.h"
#include "Shell/Window/WindowRoot.h"

namespace tavorin {

namespace {

// The menu owns the action it returns, so callers hold the pointer only to connect it or to hide
// it.
QAction* menuEntry(QMenu& menu, const QString& identifier, const QString& symbol, const QString& title) {
    QAction* action = menu.addAction(Symbols::icon(symbol, PelluxTheme::accent()), title);
    action->setObjectName(identifier);
    return action;
}

}  // namespace

HomePage::HomePage(WindowRoot& root, QWidget* parent)
    : QWidget(parent),
      root_(root),
      backdrop_(new AuroraBackground({.animated = true}, this)),
      scroll_(new QScrollArea(this)),
      addMenu_(new QToolButton(this)),
      connection_(new ConnectionSectionView),
      currentNode_(new CurrentNodeCardView),
      quotaSlot_(new QVBoxLayout),
      routing_(new RoutingCardView),
      subscriptionsCard_(new HomeCard(10)),
      subscriptions_(new SubscriptionsCardView) {
    setObjectName(QStringLiteral("homePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 10, 20, 4);
    header->setSpacing(9);
    // Together with the stretch after the labels this centres the mark and name in the space
    // beside the add button, which stays at the right edge.
    header->addStretch(1);
    header->addWidget(new PelluxMark(28, this));
    auto* name = homeLabel(KitLook::headline(), PelluxTheme::ink(), false, this);
    name->setText(screenText("Pellux"));
    header->addWidget(name);
    auto* kind = homeLabel(KitLook::weighted(KitLook::caption(), QFont::DemiBold), SystemColors::secondary(),
                           false, this);
    kind->setText(QStringLiteral("VPN"));
    header->addWidget(kind);
    header->addStretch(1);
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    addMenu_->setAccessibleName(screenText("添加"));
    addMenu_->setIcon(Symbols::icon(QStringLiteral("plus"), PelluxTheme::ink()));
    addMenu_->setPopupMode(QToolButton::InstantPopup);
    addMenu_->setAutoRaise(true);
    auto* menu = new QMenu(addMenu_);
    QAction* importNode = menuEntry(*menu, QStringLiteral("importNode"), QStringLiteral("qrcode.viewfinder"),
                                    screenText("导入节点"));
    QAction* newConnection = menuEntry(*menu, QStringLiteral("newConnection"), QStringLiteral("plus.circle"),
                                       screenText("手动添加节点"));
    addSubscription_ = menuEntry(*menu, QStringLiteral("menuAddSubscription"),
                                 QStringLiteral("link.badge.plus"), screenText("添加订阅"));
    addMenu_->setMenu(menu);
    header->addWidget(addMenu_);
    layout->addLayout(header);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("homeColumn"));
    // 600 for the cards plus the 20 margin on each side that the column's own layout takes.
    column->setMaximumWidth(600 + 40);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(20, 16, 20, 16);
    items->setSpacing(16);
    items->addWidget(connection_);
    auto* nodeCard = new HomeCard(10);
    nodeCard->setObjectName(QStringLiteral("currentNodeCard"));
    // The card's rows reach into its padding; its texts keep to the padding.
    nodeCard->content()->setContentsMargins(
        HomeCard::padding - CurrentNodeCardView::rowBleed, HomeCard::padding,
        HomeCard::padding - CurrentNodeCardView::rowBleed, HomeCard::padding);
    nodeCard->content()->addWidget(currentNode_);
    items->addWidget(nodeCard);
    // An empty layout that holds the quota card's place between the node card and the routing
    // card, so showQuota() can add or drop the card without working out an index.
    quotaSlot_->setContentsMargins(0, 0, 0, 0);
    items->addLayout(quotaSlot_);
    auto* routingCard = new HomeCard(12);
    routingCard->setObjectName(QStringLiteral("routingCard"));
    routingCard->content()->addWidget(routing_);
    items->addWidget(routingCard);
    subscriptionsCard_->content()->addWidget(subscriptions_);
    items->addWidget(subscriptionsCard_);
    // Shown by showCards(): the first frame then costs only the header and the connection
    // section, and the cards are made, laid out and styled on a turn of their own.
    hiddenCards_ = {nodeCard, routingCard};
    // An explicit hide survives the showing of the parent window, so these stay out of the first
    // frame until showCards() shows them.
    for (QWidget* card : hiddenCards_) card->hide();
    // Kept out of hiddenCards_ because its visibility also depends on the subscriptions feature;
    // refreshCards() decides when it appears.
    subscriptionsCard_->hide();
    items->addStretch(1);

    auto* centring = new QWidget;
    centring->setAttribute(Qt::WA_TranslucentBackground);
    auto* centre = new QHBoxLayout(centring);
    centre->setContentsMargins(0, 0, 0, 0);
    // The column stops growing at 640 and the layout splits what is left over: a viewport 1000
    // wide leaves 180 on each side.
    centre->addWidget(column);
    // The backdrop shows through the viewport and the column. No style sheet on the scroll
    // area: one there would put every widget of the page under the slow style-sheet style.
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(centring);
    // Has to follow setWidget(), which turns auto-fill on for the widget it is given; set earlier,
    // this would be undone and the backdrop covered.
    centring->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: Tab goes through the cards, and the area scrolls to the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_, 1);
    backdrop_->lower();

    AppModel& model = root_.model();
    // The count rises at once although the refresh waits. Two snapshots in one turn take it from 5
    // to 7, and the single refresh still sees a number unlike the 5 in the cards' keys.
    connect(&model, &AppModel::snapshotChanged, this, [this] {
        ++profileChanges_;
        refreshSoon();
    });
    // Picks up a showCards() call that came while the profile was still loading. If the window has
    // not asked yet, the cards stay hidden until it does.
    connect(&model, &AppModel::loaded, this, [this] {
        if (cardsWanted_) showCards();
    });
    // These leave the profile count alone, so a card is remade only if another field of its key
    // has changed.
    connect(&model, &AppModel::updatingSubscriptionIDChanged, this, &HomePage::refreshSoon);
    connect(&model, &AppModel::updatingQuietlyChanged, this, &HomePage::refreshSoon);
    connect(&root_, &WindowRoot::lockedChanged, this, &HomePage::refreshSoon);
    connect(&root_, &WindowRoot::connectionChanged, this, &HomePage::refreshSoon);
    connect(&root_, &WindowRoot::autoUpdateHoursChanged, this, &HomePage::refreshSoon);
    connect(&root_.features(), &ClientFeatures::subscriptionsChanged, this, &HomePage::refreshSoon);
    connect(&root_.features(), &ClientFeatures::managedServicesChanged, this, &HomePage::refreshSoon);
    connect(&root_.homeLatency(), &PickerLatency::resultChanged, this, &HomePage::refreshSoon);
    connect(&root_, &WindowRoot::quotaChanged, this, &HomePage::showQuota);

    connect(connection_, &ConnectionSectionView::powerPressed, &root_, &WindowRoot::pressPower);
    connect(connection_, &ConnectionSectionView::firstImportPressed, &root_, &WindowRoot::openFirstImport);
    connect(connection_, &ConnectionSectionView::recheckPressed, &root_, &WindowRoot::recheck);
    connect(importNode, &QAction::triggered, &root_, [this] { root_.setShowingImport(true); });
    connect(newConnection, &QAction::triggered, &root_, [this] { root_.setShowingConnectionEditor(true); });
    connect(addSubscription_, &QAction::triggered, &root_, [this] { root_.setShowingSubscription(true); });
    // The node is looked up at the press, so the editor opens on the current selection and not on
    // the one the card was last drawn with.
    connect(currentNode_, &CurrentNodeCardView::editPressed, &root_,
            [this] { root_.setEditingNode(root_.model().snapshot().selectedNode()); });
    connect(currentNode_, &CurrentNodeCardView::selectPressed, &root_,
            [this] { root_.setShowingNodes(true); });
    connect(currentNode_, &CurrentNodeCardView::newConnectionPressed, &root_,
            [this] { root_.setShowingConnectionEditor(true); });
    connect(currentNode_, &CurrentNodeCardView::importPressed, &root_,
            [this] { root_.setShowingImport(true); });
    // The choice is not written into routingCard_ here; the segments follow the model, and the
    // explicit refresh covers a failure that leaves the profile unchanged.
    connect(routing_, &RoutingCardView::modeChosen, this, [this](clientcore::RoutingMode mode) {
        // Once it landed the card shows what is stored: the choice, or the old mode after a failure.
        QCoro::connect(chooseRoutingMode(root_.model(), mode), this, [this] { refresh(); });
    });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner, and its failures are handled inside updateSubscription().
    connect(subscriptions_, &SubscriptionsCardView::updatePressed, &root_,
            [this](const clientcore::Uuid& id) { updateSubscription(&root_.model(), id); });
    connect(subscriptions_, &SubscriptionsCardView::cancelPressed, &root_,
            [this] { root_.model().cancelSubscriptionUpdate(); });
    connect(subscriptions_, &SubscriptionsCardView::deletePressed, &root_,
            [this](const clientcore::SubscriptionProfile& subscription) {
                root_.setDeletingSubscription(subscription);
            });
    connect(subscriptions_, &SubscriptionsCardView::accountPressed, &root_,
            [this](const clientcore::SubscriptionProfile& subscription) {
                root_.setAccountSubscription(subscription);
            });
    connect(subscriptions_, &SubscriptionsCardView::addPressed, &root_,
            [this] { root_.setShowingSubscription(true); });
    connect(subscriptions_, &SubscriptionsCardView::intervalChosen, &root_, &WindowRoot::setAutoUpdateHours);
    // The signals above report only later changes, so the starting state is drawn here. The cards
    // are not shown yet, so this pass stops after the connection section.
    refresh();
    showQuota();
}

// Makes the card anew for each quota change and removes it when there is no quota. Deleting the
// old widget also takes it out of quotaSlot_, so the slot holds at most one card.
void HomePage::showQuota() {
    const auto& quota = root_.quota();
    if (!quota) {
        delete quotaCard_;
        quotaCard_ = nullptr;
        return;
    }
    std::function<void()> open;
    // The subscription is copied into the callback, which therefore stays valid after the root
    // replaces its quota. Without a subscription the callback stays empty.
    if (quota->subscription)
        open = [this, subscription = *quota->subscription] { root_.setAccountSubscription(subscription); };
    delete quotaCard_;
    quotaCard_ = new QuotaCard(quota->summary, std::move(open));
    quotaSlot_->addWidget(quotaCard_);
    // A newly made widget joins the end of the Tab chain, although this card sits mid-page.
    FocusChain::orderByLayout(*this);
}

void HomePage::refreshSoon() {
    if (refreshPending_) return;
    refreshPending_ = true;
    // The flag is cleared before the refresh, so a change signalled during it schedules another
    // pass instead of being lost. With the page as context, the timer does nothing once the page
    // is destroyed.
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        refresh();
    });
}

// Kept apart from refreshCards() so that the Tab order is restored even when that method returns
// early.
void HomePage::refresh() {
    refreshCards();
    // Cards rebuild their rows; Tab keeps to the page's reading order.
    FocusChain::orderByLayout(*this);
}

// Cheap parts come first and run on every pass; each card below is then guarded by what it was
// last made from.
void HomePage::refreshCards() {
    const AppModel& model = root_.model();
    const ConnectionState& vpn = root_.connection();
    const bool locked = root_.locked();
    const bool subscriptionsOn = root_.features().subscriptions();
    backdrop_->setLit(vpn.verified);
    addMenu_->setVisible(!model.snapshot().nodes.empty());
    addMenu_->setEnabled(!locked);
    addSubscription_->setVisible(subscriptionsOn);
    connection_->show(ConnectionSection::make(model, vpn, subscriptionsOn, locked));
    if (!cardsShown_) return;  // made up to date when they are shown
    // The first group tagged "proxy" gives the member in use; it stays empty without statistics or
    // without such a group.
    std::optional<std::string> memberInUse;
    if (vpn.stats)
        for (const auto& group : vpn.stats->groups)
            if (group.tag == "proxy") {
                memberInUse = group.selected;
                break;
            }
    // The values are positional and must keep the field order of CurrentNodeKey. Whatever the card
    // draws has to be represented here, or a change to it would leave the old card on screen.
    CurrentNodeKey key{
        profileChanges_,         vpn.active, vpn.status, vpn.verification.delayMS(), memberInUse,
        root_.measuredLatency(), locked};
    if (key != currentNodeKey_) {
        currentNode_->show(CurrentNodeCard::make(model, vpn), key.measured, locked);
        currentNodeKey_ = std::move(key);
    }
    // RoutingCard::make() reads nothing but the snapshot, so the profile count alone tells whether
    // the card is stale.
    if (routingProfile_ != profileChanges_) {
        routingCard_ = RoutingCard::make(model);
        routingProfile_ = profileChanges_;
    }
    // Runs even when the card is unchanged: the lock may have changed, and after a refused choice
    // the picker must be put back on the stored mode.
    routing_->show(routingCard_, locked);
    // Read again by the delayed show below, so a feature switched off before that turn keeps the
    // card hidden.
    subscriptionsWanted_ = subscriptionsOn;
    if (!subscriptionsOn) {
        subscriptionsCard_->hide();
        return;
    }
    SubscriptionsKey subscriptions{profileChanges_, model.updatingSubscriptionID(),
                                   root_.features().managedServices(), locked, root_.autoUpdateHours()};
    // On a match the existing rows are kept, also when the feature was off in between and the card
    // was merely hidden.
    if (subscriptions != subscriptionsKey_) {
        subscriptions_->show(
            SubscriptionsCard::make(model, subscriptions.managedServices, locked,
                                    subscriptions.autoUpdateHours, [&model](const clientcore::Uuid& id) {
                                        return hasPersonalAccountAddress(model.credentials(), id);
                                    }));
        subscriptionsKey_ = subscriptions;
    }
    // Shown after its rows are made (a row added to a shown card is shown on its own later,
    // and each such show lays out the whole page again), and on a turn of its own: making a
    // hundred rows and laying them out are each as long as a turn should be.
    if (subscriptionsCard_->isHidden())
        QTimer::singleShot(0, subscriptionsCard_,
                           [this] { subscriptionsCard_->setVisible(subscriptionsWanted_); });
}

void HomePage::showCards() {
    // Noted before the loading check, so that the model's loaded signal knows to call this again.
    cardsWanted_ = true;
    if (cardsShown_ || root_.model().loading()) return;
    // Must be set before refresh(), as refreshCards() leaves the cards alone while it is false. It
    // also makes repeated calls return early.
    cardsShown_ = true;
    for (QWidget* card : hiddenCards_) card->show();
    refresh();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The backdrop is in no layout, so its size has to follow the page by hand.
    backdrop_->setGeometry(rect());
}

}  // namespace tavorin
