#pragma once
// Draws the routing card: the heading, then the three mode segments or the gateway's note.
#include <QWidget>

#include "Shell/Home/RoutingCardLogic.h"

namespace tavorin {

class SegmentedControl;

class RoutingCardView : public QWidget {
    Q_OBJECT
   public:
    explicit RoutingCardView(QWidget* parent = nullptr);

    // Selects the stored mode again, so a refused choice shows the previous one.
    void show(const RoutingCard& card, bool locked);

   Q_SIGNALS:
    void modeChosen(clientcore::RoutingMode mode);

   private:
    QWidget* gateway_;
    SegmentedControl* picker_;
};

}  // namespace tavorin
