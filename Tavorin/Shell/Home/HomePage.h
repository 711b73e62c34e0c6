#pragma once
// The home tab: the aurora behind one scrolling column (at most 600 wide, centred) of the
// connection section, the current-node card, the quota card, the routing card and the
// subscriptions card, under a header with the mark and, while there are nodes, the add menu.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kit/LatencyPill.h"
#include "Records/TunnelRecords.h"
#include "Shell/Home/RoutingCardLogic.h"

class QScrollArea;
class QToolButton;
class QAction;
class QVBoxLayout;

namespace tavorin {

class AuroraBackground;
class ConnectionSectionView;
class CurrentNodeCardView;
class HomeCard;
class QuotaCard;
class RoutingCardView;
class SubscriptionsCardView;
class WindowRoot;

class HomePage : public QWidget {
    Q_OBJECT
   public:
    explicit HomePage(WindowRoot& root, QWidget* parent = nullptr);

    ConnectionSectionView& connection() const { return *connection_; }
    CurrentNodeCardView& currentNode() const { return *currentNode_; }
    RoutingCardView& routing() const { return *routing_; }
    SubscriptionsCardView& subscriptions() const { return *subscriptions_; }

    // Shows the cards below the connection section, brought up to date; the window calls it
    // once its first frame is painted. While the profile is read, the section alone says so,
    // and the cards come when it has been read.
    void showCards();

   protected:
    void resizeEvent(QResizeEvent* event) override;

   private:
    void refresh();
    void refreshCards();
    void refreshSoon();
    void showQuota();

    // What the current-node card is made from; the card is made again only when it changes
    // (counting a group's members walks the whole profile).
    struct CurrentNodeKey {
        std::uint64_t profile = 0;
        bool active = false;
        TunnelStatus status = TunnelStatus::disconnected;
        std::optional<std::int64_t> delay;
        std::optional<std::string> memberInUse;
        std::optional<LatencyPill> measured;
        bool locked = false;
        friend bool operator==(const CurrentNodeKey&, const CurrentNodeKey&) = default;
    };

    // What the subscriptions card is made from; making it reads each subscription's address
    // from the keychain, so not at every statistics report.
    struct SubscriptionsKey {
        std::uint64_t profile = 0;
        std::optional<clientcore::Uuid> updating;
        bool managedServices = false;
        bool locked = false;
        std::int64_t autoUpdateHours = 0;
        friend bool operator==(const SubscriptionsKey&, const SubscriptionsKey&) = default;
    };

    WindowRoot& root_;
    std::uint64_t profileChanges_ = 0;
    std::optional<CurrentNodeKey> currentNodeKey_;
    std::optional<SubscriptionsKey> subscriptionsKey_;
    // The routing card as made for that many profile changes.
    std::optional<std::uint64_t> routingProfile_;
    RoutingCard routingCard_;
    bool refreshPending_ = false;
    bool cardsShown_ = false;
    bool cardsWanted_ = false;  // the window asked for them
    // Whether the subscriptions card belongs on the page; it is shown a turn after it is made.
    bool subscriptionsWanted_ = false;
    std::vector<QWidget*> hiddenCards_;
    AuroraBackground* backdrop_;
    QScrollArea* scroll_;
    QToolButton* addMenu_;
    QAction* addSubscription_;
    ConnectionSectionView* connection_;
    CurrentNodeCardView* currentNode_;
    QVBoxLayout* quotaSlot_;
    QuotaCard* quotaCard_ = nullptr;
    RoutingCardView* routing_;
    HomeCard* subscriptionsCard_;
    SubscriptionsCardView* subscriptions_;
};

}  // namespace tavorin
