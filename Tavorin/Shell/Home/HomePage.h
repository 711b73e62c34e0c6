#pragma once
// The home tab: the aurora behind one scrolling column (at most 600 wide, centred) of the
// connection section, the current-node card, the quota card, the routing card and the
// subscriptions card, under a header with the mark and, while there are nodes, the add menu.
#include <QWidget>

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

   protected:
    void resizeEvent(QResizeEvent* event) override;

   private:
    void refresh();
    void refreshSoon();
    void showQuota();

    WindowRoot& root_;
    bool refreshPending_ = false;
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
