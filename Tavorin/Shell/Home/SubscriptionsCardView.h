#pragma once
// Draws the subscriptions card. Each row is a small group of widgets, made again only when
// that row changes (a user may have a hundred subscriptions, and a refresh changes one).
#include <QWidget>

#include "Shell/Home/SubscriptionsCardLogic.h"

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
    // Writes each row's age since its last update anew; a timer does it every minute.
    void showAges();

   Q_SIGNALS:
    void updatePressed(clientcore::Uuid id);
    void cancelPressed();
    void deletePressed(clientcore::SubscriptionProfile subscription);
    void accountPressed(clientcore::SubscriptionProfile subscription);
    void addPressed();
    void intervalChosen(std::int64_t hours);

   private:
    QWidget* makeRow(const SubscriptionsCard::Row& row, bool actionsEnabled);
    static void enableActions(QWidget& row, bool enabled);

    SubscriptionsCard card_;
    bool first_ = true;
    QVBoxLayout* rows_;
    QLabel* emptyNote_;
    QWidget* interval_;
    QComboBox* intervalPicker_;
    QPushButton* add_;
};

}  // namespace tavorin
