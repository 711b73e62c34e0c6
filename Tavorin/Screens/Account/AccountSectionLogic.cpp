/*
 * Turns the account store and the subscription feature into the lines of the account section, and
 * runs sign-out and account deletion for it. The lines are computed on each call; the changed
 * signal tells the view to read them again. Both actions share one busy flag, so neither starts
 * while the other is running.
 */
#include "Screens/Account/AccountSectionLogic.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>

#include "Kit/Formatters.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/AccountStore.h"
#include "State/ClientFeatures.h"

namespace tavorin {

AccountSectionLogic::AccountSectionLogic(AccountStore& account, ClientFeatures& features, QObject* parent)
    : QObject(parent), account_(account), features_(features) {
    connect(&account, &AccountStore::tokenChanged, this, &AccountSectionLogic::tokenChanged);
    connect(&account, &AccountStore::accountChanged, this, &AccountSectionLogic::changed);
    connect(&features, &ClientFeatures::subscriptionsChanged, this, &AccountSectionLogic::changed);
}

bool AccountSectionLogic::signedIn() const { return account_.token().has_value(); }

std::string AccountSectionLogic::nameLine() const {
    const auto& record = account_.account();
    // A token can be present before the account record is, so this text stands in until then.
    if (!record) return localized("已登录");
    if (record->email) return *record->email;
    return localized("Apple 账号");
}

bool AccountSectionLogic::showsPlan() const { return features_.subscriptions(); }

std::string AccountSectionLogic::planLine(const QLocale& locale) const {
    const auto& record = account_.account();
    if (!record || !record->plan) return localized("暂无套餐");
    const AppAccount::Plan& plan = *record->plan;
    // The plan's own active flag decides this, not a comparison of the expiry with the clock.
    if (!plan.active) return localized("%@ · 已到期", {plan.name});
    // Milliseconds since the epoch become a day in the user's zone: 72000000 is 20:00 UTC on 1
    // January 1970, which at UTC+8 is shown as 2 January.
    const QDate date =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(plan.expiresAt), QTimeZone::systemTimeZone())
            .date();
    return localized("%@ · 到期 %@", {plan.name, Formatters::numericDate(date, locale).toStdString()});
}

std::string AccountSectionLogic::signInDetail() const {
    return features_.subscriptions() ? localized("同步你的订阅和节点") : localized("管理你的 Pellux 账号");
}

void AccountSectionLogic::appeared() {
    QCoro::connect(account_.refresh(), this, [] {});
}

void AccountSectionLogic::tokenChanged() {
    // A message about the session before this one says nothing about this one.
    setError(std::nullopt);
    // Emitted even when there was no error to clear, because the signed-in state depends on the
    // token.
    Q_EMIT changed();
    QCoro::connect(account_.refresh(), this, [] {});
}

QCoro::Task<void> AccountSectionLogic::logout() {
    if (busy_) co_return;
    // The object may be destroyed while the coroutine waits; the pointer then turns null and no
    // member may be touched.
    QPointer<AccountSectionLogic> self(this);
    setBusy(true);
    co_await account_.logout();
    if (self) setBusy(false);
}

QCoro::Task<void> AccountSectionLogic::deleteAccount() {
    if (busy_) co_return;
    QPointer<AccountSectionLogic> self(this);
    setError(std::nullopt);
    setBusy(true);
    // Kept in the coroutine, not in the object, until the check below shows that the object still
    // exists. A cancellation leaves it empty and so shows no error.
    std::optional<std::string> failure;
    try {
        co_await account_.deleteAccount();
    } catch (const CancellationError&) {
    } catch (...) {
        failure = currentErrorText();
    }
    if (!self) co_return;
    setError(std::move(failure));
    setBusy(false);
}

void AccountSectionLogic::setBusy(bool busy) {
    // Signals real changes only, so setting the same value again does not make the view refresh.
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT changed();
}

void AccountSectionLogic::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT changed();
}

}  // namespace tavorin
