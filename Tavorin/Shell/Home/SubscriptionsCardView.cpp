/*
 * Keeps a column of subscription rows in step with the card values handed to show(), and turns
 * button presses into signals. show() compares the new card with the stored card_ position by
 * position, has makeRow() build the rows that differ, and stores the new card at the end. The item
 * at position i of rows_ therefore belongs to card_.rows[i] between calls, and showAges() leans on
 * that when the timer rewrites the ages. enableActions() and showAges() find the widgets of a row
 * by object name, so the names given in makeRow() must match those searched for.
 */
#include "Shell/Home/SubscriptionsCardView.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Kit/Formatters.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/Symbols.h"
#include "Shell/Home/HomeCard.h"
#include "State/SubscriptionAutoUpdate.h"
#include "clientcore/Models.h"

namespace tavorin {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

QPushButton* actionButton(const QString& identifier, const QString& symbol, const QString& text,
                          QWidget* parent) {
    auto* button = new QPushButton(Symbols::icon(symbol, PelluxTheme::accent()), text, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    button->setMinimumHeight(44);
    return button;
}

// "%lld 个节点", then the age of the last update while there is one.
QString countLine(const SubscriptionsCard::Row& row) {
    QString line = QString::fromStdString(row.nodeCount);
    if (row.subscription.lastUpdated) {
        // lastUpdated counts from the reference date and the clock from the Unix epoch, so the
        // reference date's own Unix time is subtracted too. With an update 1000 s after the
        // reference date and a clock 1090 s after it, the age is 90.
        const auto updated =
            static_cast<std::int64_t>(row.subscription.lastUpdated->secondsSinceReferenceDate);
        const std::int64_t age = QDateTime::currentSecsSinceEpoch() -
                                 static_cast<std::int64_t>(clientcore::Timestamp::referenceDateUnixSeconds) -
                                 updated;
        // The clamp gives an age of 0 instead of a negative one when the clock was set back since
        // the update or the update is stamped in the future.
        line += QStringLiteral(" · ") +
                screenText("%@前", {Formatters::age(std::max<std::int64_t>(age, 0)).toStdString()});
    }
    return line;
}

}  // namespace

SubscriptionsCardView::SubscriptionsCardView(QWidget* parent)
    : QWidget(parent),
      rows_(new QVBoxLayout),
      emptyNote_(homeLabel(KitLook::caption(), SystemColors::secondary(), true, this)),
      interval_(new QWidget(this)),
      intervalPicker_(new QComboBox(interval_)),
      add_(actionButton(QStringLiteral("addSubscription"), QStringLiteral("link.badge.plus"),
                        screenText("添加订阅"), this)) {
    setObjectName(QStringLiteral("subscriptionsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = homeLabel(KitLook::weighted(KitLook::subheadline(), QFont::DemiBold), PelluxTheme::ink(),
                            false, this);
    title->setText(screenText("订阅"));
    layout->addWidget(title);
    rows_->setSpacing(10);
    layout->addLayout(rows_);
    emptyNote_->setObjectName(QStringLiteral("subscriptionsEmpty"));
    emptyNote_->setText(screenText("从订阅地址同步节点，后续可一键更新。"));
    layout->addWidget(emptyNote_);

    // The picker, its caption and the divider under them share one parent, so show() hides or
    // shows the whole group with a single call.
    auto* intervalLayout = new QVBoxLayout(interval_);
    intervalLayout->setContentsMargins(0, 0, 0, 0);
    auto* pickerRow = new QHBoxLayout;
    auto* pickerLabel = new QLabel(interval_);
    pickerLabel->setPixmap(Symbols::pixmap(QStringLiteral("clock.arrow.2.circlepath"), 16,
                                           PelluxTheme::accent(), devicePixelRatioF()));
    pickerRow->addWidget(pickerLabel);
    auto* pickerTitle = homeLabel(KitLook::body(), PelluxTheme::ink(), false, interval_);
    pickerTitle->setText(screenText("自动更新"));
    pickerRow->addWidget(pickerTitle);
    pickerRow->addStretch(1);
    intervalPicker_->setObjectName(QStringLiteral("subscriptionAutoUpdate"));
    intervalPicker_->setAccessibleName(screenText("自动更新"));
    intervalPicker_->setMinimumHeight(44);
    // Each entry carries its schedule's number as item data, since its position in the list need
    // not equal that number. show() selects by position, so card.intervalIndex has to count in the
    // order of this list.
    for (const auto schedule : allSubscriptionAutoUpdates)
        intervalPicker_->addItem(QString::fromStdString(label(schedule)), static_cast<int>(schedule));
    pickerRow->addWidget(intervalPicker_);
    intervalLayout->addLayout(pickerRow);
    auto* caption = homeLabel(KitLook::caption(), SystemColors::secondary(), true, interval_);
    caption->setText(screenText("打开 Pellux 且 VPN 未连接时，更新超过间隔的订阅。"));
    intervalLayout->addWidget(caption);
    intervalLayout->addWidget(divider(interval_));
    layout->addWidget(interval_);

    add_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
    layout->addWidget(add_);

    // An age grows while the card itself stays equal, and show() skips equal rows; this timer is
    // what keeps the ages current.
    auto* ages = new QTimer(this);
    ages->setInterval(60'000);
    ages->start();
    connect(ages, &QTimer::timeout, this, &SubscriptionsCardView::showAges);
    connect(add_, &QPushButton::clicked, this, &SubscriptionsCardView::addPressed);
    // activated comes from the user's choice alone, so the setCurrentIndex() in show() does not
    // come back as intervalChosen.
    connect(intervalPicker_, &QComboBox::activated, this,
            [this](int index) { Q_EMIT intervalChosen(intervalPicker_->itemData(index).toInt()); });
}

// Builds one row from top to bottom. Once built, only its count text and the enabled state of its
// update and delete buttons change; for any other difference show() deletes the row and calls this
// again.
QWidget* SubscriptionsCardView::makeRow(const SubscriptionsCard::Row& row, bool actionsEnabled) {
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("subscriptionRow"));
    widget->setAccessibleName(QString::fromStdString(row.subscription.name));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* name = homeWrappedNameLabel(KitLook::headline(), PelluxTheme::ink(), widget);
    name->setObjectName(QStringLiteral("subscriptionName"));
    name->setText(QString::fromStdString(row.subscription.name));
    layout->addWidget(name);
    // One line: only the name wraps, so a row's height depends on its width through one label.
    QLabel* count = homeNameLabel(KitLook::caption(), SystemColors::secondary(), widget);
    count->setObjectName(QStringLiteral("subscriptionCount"));
    count->setText(countLine(row));
    layout->addWidget(count);

    auto* actions = new QHBoxLayout;
    // The handlers outlive the row reference, so they capture copies. The copies stay current
    // because a row whose data changes is built again.
    const auto subscription = row.subscription;
    if (row.updating) {
        auto* progress = new QProgressBar(widget);
        progress->setObjectName(QStringLiteral("subscriptionProgress"));
        progress->setRange(0, 0);
        progress->setMaximumWidth(120);
        progress->setTextVisible(false);
        actions->addWidget(progress);
        // Cancel ignores actionsEnabled, so a running update can be stopped while the other
        // actions are off. Its signal carries no id.
        auto* cancel =
            actionButton(QStringLiteral("cancelSubscriptionUpdate"), {}, screenText("取消"), widget);
        actions->addWidget(cancel);
        actions->addStretch(1);
        connect(cancel, &QPushButton::clicked, this, &SubscriptionsCardView::cancelPressed);
    } else {
        auto* update = actionButton(QStringLiteral("updateSubscription"), QStringLiteral("arrow.clockwise"),
                                    screenText("更新"), widget);
        update->setAccessibleName(QString::fromStdString(row.updateName));
        update->setEnabled(actionsEnabled);
        actions->addWidget(update);
        actions->addStretch(1);
        auto* remove =
            actionButton(QStringLiteral("deleteSubscription"), QStringLiteral("trash"), {}, widget);
        remove->setIcon(Symbols::icon(QStringLiteral("trash"), SystemColors::red()));
        remove->setFixedSize(44, 44);
        remove->setAccessibleName(QString::fromStdString(row.deleteName));
        remove->setEnabled(actionsEnabled);
        actions->addWidget(remove);
        connect(update, &QPushButton::clicked, this,
                [this, id = subscription.id] { Q_EMIT updatePressed(id); });
        connect(remove, &QPushButton::clicked, this,
                [this, subscription] { Q_EMIT deletePressed(subscription); });
    }
    layout->addLayout(actions);
    if (row.showsAccount) {
        auto* account = actionButton(QStringLiteral("subscriptionAccount"), QStringLiteral("chart.bar"),
                                     screenText("账户与用量"), widget);
        account->setAccessibleName(QString::fromStdString(row.accountName));
        layout->addWidget(account, 0, Qt::AlignLeft);
        connect(account, &QPushButton::clicked, this,
                [this, subscription] { Q_EMIT accountPressed(subscription); });
    }
    layout->addWidget(divider(widget));
    return widget;
}

void SubscriptionsCardView::enableActions(QWidget& row, bool enabled) {
    // A row that is updating holds neither button, so a search that finds nothing is normal and is
    // passed over.
    for (const auto* identifier : {"updateSubscription", "deleteSubscription"})
        if (auto* action = row.findChild<QPushButton*>(QLatin1String(identifier)))
            action->setEnabled(enabled);
}

void SubscriptionsCardView::show(const SubscriptionsCard& card) {
    // card_ starts out default-made, and an equal first card would return here before the empty
    // note, the interval group and the picker were set; first_ forces that first pass.
    if (!first_ && card == card_) return;
    // Only rows that changed are made again: making a row and laying it out is what costs,
    // and a refresh changes one row of many. An update starting or ending only turns the
    // actions of the unchanged rows off or on.
    const bool sameActions = !first_ && card.actionsEnabled == card_.actionsEnabled;
    const bool kept = !first_;
    first_ = false;
    // Positions are compared, not ids. Going from A B C to A X keeps A, replaces B by X and drops
    // C in the loop below; going from A B to X A B builds all three, because each position now
    // holds something else.
    for (std::size_t index = 0; index < card.rows.size(); ++index) {
        const int position = static_cast<int>(index);
        if (index < card_.rows.size()) {
            QWidget* old = rows_->itemAt(position)->widget();
            if (kept && card.rows[index] == card_.rows[index]) {
                if (!sameActions) enableActions(*old, card.actionsEnabled);
                continue;
            }
            // removeWidget() also drops the layout item, so the new row takes over exactly this
            // position and the rows behind it keep their indices.
            rows_->removeWidget(old);
            delete old;
        }
        rows_->insertWidget(position, makeRow(card.rows[index], card.actionsEnabled));
    }
    // takeAt() hands the item to the caller, and a layout item does not own its widget, so both
    // are deleted, the widget first because it is reached through the item.
    while (rows_->count() > static_cast<int>(card.rows.size())) {
        QLayoutItem* item = rows_->takeAt(rows_->count() - 1);
        delete item->widget();
        delete item;
    }
    card_ = card;
    emptyNote_->setVisible(card.rows.empty());
    interval_->setVisible(card.showsInterval);
    // -1 clears the selection when the card names no interval.
    intervalPicker_->setCurrentIndex(card.intervalIndex ? static_cast<int>(*card.intervalIndex) : -1);
    add_->setEnabled(card.actionsEnabled);
}

void SubscriptionsCardView::showAges() {
    for (std::size_t index = 0; index < card_.rows.size(); ++index) {
        QLayoutItem* row = rows_->itemAt(static_cast<int>(index));
        if (!row || !row->widget()) continue;
        if (auto* label = row->widget()->findChild<QLabel*>(QStringLiteral("subscriptionCount")))
            label->setText(countLine(card_.rows[index]));
    }
}

}  // namespace tavorin
