#pragma once
// Draws the current-node card: header with the edit button, the selection row (region badge,
// title, subtitle lines, latency pill, chevron) and, with an empty profile, the two ways to
// add a first node.
#include <QWidget>
#include <optional>

#include "Kit/LatencyPill.h"
#include "Shell/Home/CurrentNodeCardLogic.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavorin {

class RegionBadge;
class LatencyPillWidget;

class CurrentNodeCardView : public QWidget {
    Q_OBJECT
   public:
    explicit CurrentNodeCardView(QWidget* parent = nullptr);
    // How far the card's rows reach past its texts on each side, so that a row's focus ring
    // lies whole inside the row and clear of what it holds. The card leaves this room.
    static constexpr int rowBleed = 8;

    // `pill`: the measured latency of the target when the tunnel has no verified delay.
    void show(const CurrentNodeCard& card, const std::optional<LatencyPill>& measured, bool locked);

   Q_SIGNALS:
    void editPressed();
    void selectPressed();
    void newConnectionPressed();
    void importPressed();

   private:
    QPushButton* edit_;
    QLabel* activeNote_;
    QPushButton* select_;
    RegionBadge* region_;
    QLabel* title_;
    QVBoxLayout* subtitle_;
    LatencyPillWidget* latency_;
    QWidget* emptyActions_;
    QPushButton* newConnection_;
    QPushButton* importNode_;
    std::vector<CurrentNodeCard::Line> shownLines_;
    bool hasLines_ = false;
};

}  // namespace tavorin
