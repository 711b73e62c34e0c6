/*
 * Loads one subscription's account record and keeps it with its error, busy and stale states,
 * signalling changes to whoever displays them. While active, poll waits for refresh to end and
 * then schedules the next poll; a separate tick re-reads staleness. Loads and consent changes
 * exclude each other through loading_ and changingConsent_, which are set before the request
 * starts. Results are written through the private setters, which emit the signals. The static
 * functions at the end only turn figures into text.
 */
#include "Screens/Account/UsageAccountLogic.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>

#include "Kit/Formatters.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/Credentials.h"

namespace tavorin {
namespace {

constexpr double rateCap = 4'611'686'018'427'387'904.0;  // 2^62, exact as a double

// The token of the subscription's stored address, read afresh; any failure is "unsupported".
std::string accountToken(const Credentials& credentials, const clientcore::Uuid& id) {
    try {
        return PersonalAccountAPI::token(credentials.secret(id));
    } catch (...) {
        throw AccountError(AccountError::Case::unsupported);
    }
}

QDateTime localTime(double milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), QTimeZone::systemTimeZone());
}

std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

UsageAccountLogic::UsageAccountLogic(clientcore::SubscriptionProfile subscription,
                                     std::shared_ptr<const Credentials> credentials, Clock& clock,
                                     WallClock wall, PersonalAccountAPI::Limits limits, QObject* parent)
    : QObject(parent),
      subscription_(std::move(subscription)),
      credentials_(std::move(credentials)),
      clock_(clock),
      wall_(std::move(wall)),
      limits_(limits) {
    // Ticking starts here and does not depend on activity, so figures still turn stale while
    // polling is paused.
    nextTick_ = clock_.after(tickInterval, [this] { tick(); });
}

UsageAccountLogic::~UsageAccountLogic() { lifetime_.cancel(); }

double UsageAccountLogic::systemTime() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); }

// A record updated at 100'000 is still fresh at 120'000, because the gap of 20'000 does not exceed
// staleAfterMs, and stale at 120'001. An error makes even a recent record stale.
bool UsageAccountLogic::staleAt(double nowMs) const {
    if (!account_ || error_) return true;
    const UsageAccount::Realtime& live = account_->realtime;
    return !live.updatedAt || live.stale || nowMs - *live.updatedAt > staleAfterMs;
}

QCoro::Task<void> UsageAccountLogic::refresh() {
    // A refused call completes at once instead of failing, so poll still goes on to schedule its
    // next round.
    if (loading_ || changingConsent_) co_return;
    // The sheet may close while the load runs; its end then writes nothing.
    QPointer<UsageAccountLogic> self(this);
    // Copied into the coroutine, which may outlive the object while it is suspended.
    const CancellationToken cancel = lifetime_;
    setLoading(true);
    try {
        const PersonalAccountAPI api(accountToken(*credentials_, subscription_.id), limits_);
        UsageAccount loaded = co_await api.load(std::nullopt, cancel);
        if (!self) co_return;
        setAccount(std::move(loaded));
        setError(std::nullopt);
    } catch (const CancellationError&) {
    } catch (...) {
        if (self) setError(currentErrorText());
    }
    if (!self) co_return;
    setLoading(false);
    // loading_ has to be false by now, or updateConsent would only store the choice again. The
    // busyChanged just emitted still finds the choice waiting, so the busy state has no gap before
    // the change starts.
    if (const std::optional<bool> waiting = std::exchange(pendingConsent_, std::nullopt))
        updateConsent(*waiting);
}

// A request during a running change is dropped. During a load the latest choice wins: true
// followed by false sends only false.
void UsageAccountLogic::updateConsent(bool consent) {
    if (changingConsent_) return;
    if (loading_) {
        // Kept rather than dropped: the user confirmed it, and the load ends soon.
        pendingConsent_ = consent;
        Q_EMIT busyChanged();
        return;
    }
    setChangingConsent(true);
    QCoro::connect(changeConsent(consent), this, [] {});
}

QCoro::Task<void> UsageAccountLogic::changeConsent(bool consent) {
    QPointer<UsageAccountLogic> self(this);
    const CancellationToken cancel = lifetime_;
    try {
        const PersonalAccountAPI api(accountToken(*credentials_, subscription_.id), limits_);
        // The reply is a complete account record, so it replaces the held one without another
        // load.
        UsageAccount changed = co_await api.load(consent, cancel);
        if (!self) co_return;
        setAccount(std::move(changed));
        setError(std::nullopt);
    } catch (const CancellationError&) {
    } catch (...) {
        // The service may or may not have stored it: the user is asked to look again.
        if (self) setError(localized("授权变更尚未确认，请刷新查看结果后再操作。"));
    }
    if (self) setChangingConsent(false);
}

void UsageAccountLogic::showForPicture(UsageAccount account, std::optional<std::string> error) {
    setAccount(std::move(account));
    setError(std::move(error));
}

// Leaving the active state cancels the scheduled poll but not a load already running; that load
// still delivers its record.
void UsageAccountLogic::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    ++activity_;
    nextPoll_.cancel();
    if (active_) poll();
}

void UsageAccountLogic::poll() {
    const std::uint64_t cycle = activity_;
    QCoro::connect(refresh(), this, [this, cycle] {
        // Suppose a load starts in cycle 1 and the application goes inactive (2) and active again
        // (3) before it ends. active_ is true again, but 1 differs from 3, so the old cycle stops
        // and only one chain of polls remains.
        if (!active_ || cycle != activity_) return;
        nextPoll_ = clock_.after(pollInterval, [this] { poll(); });
    });
}

void UsageAccountLogic::tick() {
    updateStale();
    nextTick_ = clock_.after(tickInterval, [this] { tick(); });
}

void UsageAccountLogic::setAccount(UsageAccount account) {
    account_ = std::move(account);
    Q_EMIT accountChanged();
    // Follows accountChanged, so its handlers still see the previous staleness. After a failed
    // load error_ is still set here, and the record turns fresh only once setError clears it.
    updateStale();
}

void UsageAccountLogic::setError(std::optional<std::string> error) {
    // Repeated failures with the same text emit nothing, and staleness is unchanged by them.
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
    updateStale();
}

void UsageAccountLogic::setLoading(bool loading) {
    loading_ = loading;
    Q_EMIT busyChanged();
}

void UsageAccountLogic::setChangingConsent(bool changing) {
    changingConsent_ = changing;
    Q_EMIT busyChanged();
}

void UsageAccountLogic::updateStale() {
    const bool stale = staleAt(wall_());
    if (stale == stale_) return;
    stale_ = stale;
    Q_EMIT staleChanged();
}

std::string UsageAccountLogic::stateName(std::string_view code) {
    if (code == "active") return localized("有效");  // Plan state: active
    if (code == "paused") return localized("已暂停");
    if (code == "expired") return localized("已到期");
    if (code == "disabled") return localized("已停用");
    if (code == "not_started") return localized("尚未生效");
    return localized("未知状态");
}

QString UsageAccountLogic::rate(double bytesPerSecond, const QLocale& locale) {
    // Capped before the conversion: a larger double does not fit the integer.
    const double capped = bytesPerSecond > 0 ? std::min(bytesPerSecond, rateCap) : 0;
    return Formatters::byteCount(static_cast<std::int64_t>(capped), locale) + QStringLiteral("/s");
}

// With a limit of 100 and a total of 130 the remaining figure is 0, not -30. Without a limit both
// quota figures read as unlimited.
UsageAccountLogic::PeriodLines UsageAccountLogic::period(const UsageAccount::Period& period,
                                                         const QLocale& locale) {
    const auto bytes = [&locale](std::int64_t count) { return text(Formatters::byteCount(count, locale)); };
    PeriodLines lines;
    lines.used = QString::fromStdString(
        localized("已用 %@ · 上行 %@ / 下行 %@",
                  {bytes(period.totalBytes), bytes(period.uploadBytes), bytes(period.downloadBytes)}));
    const std::string unlimited = localized("不限");  // Usage quota: unlimited
    std::string limit = unlimited;
    std::string remaining = unlimited;
    if (period.limitBytes) {
        limit = bytes(*period.limitBytes);
        // Both figures lie within 0...2^53 - 1, so the difference cannot overflow.
        remaining = bytes(std::max<std::int64_t>(*period.limitBytes - period.totalBytes, 0));
    }
    lines.quota = QString::fromStdString(localized("额度 %@ · 剩余 %@", {limit, remaining}));
    const QDateTime end = localTime(period.end);
    const QString when = locale.toString(end.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(end.time(), QLocale::ShortFormat);
    lines.reset = QString::fromStdString(localized("重置：%@（本地时间）", {text(when)}));
    return lines;
}

QString UsageAccountLogic::expiry(double milliseconds, const QLocale& locale) {
    return locale.toString(localTime(milliseconds), QLocale::ShortFormat);
}

QString UsageAccountLogic::updatedTime(double milliseconds, const QLocale& locale) {
    return Formatters::timeOfDay(localTime(milliseconds).time(), locale);
}

}  // namespace tavorin
