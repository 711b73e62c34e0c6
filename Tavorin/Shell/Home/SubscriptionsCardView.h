#pragma once
// Draws the subscriptions card. There are few subscriptions, so each row is a small group of
// widgets, rebuilt only when the card's rows change.
#include <QWidget>

#include "Shell/Home/SubscriptionsCard.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavorin {

class SubscriptionsCardView : public QWidget {
    Q_OBJECT
   public:
    explicit SubscriptionsCardView(QWidget* parent = nullptr);

    void show(const SubscriptionsCard& card);

   Q_SIGNALS:
    void updatePressed(clientcore::Uuid id);
    void cancelPressed();
    void deletePressed(clientcore::SubscriptionProfile subscription);
    void accountPressed(clientcore::SubscriptionProfile subscription);
    void addPressed();
    void intervalChosen(std::int64_t hours);

   private:
    QWidget* makeRow(const SubscriptionsCard::Row& row, bool actionsEnabled);
    void showAges();

    SubscriptionsCard card_;
    bool first_ = true;
    QVBoxLayout* rows_;
    QLabel* emptyNote_;
    QWidget* interval_;
    QComboBox* intervalPicker_;
    QPushButton* add_;
};

}  // namespace tavorin
