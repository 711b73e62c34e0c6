#pragma once
// The logic of the sheet "账户与用量" for one managed subscription: the account record loaded
// with the token its stored address carries (derived afresh for every request and never
// kept), polling every 10 s after each load while the application is active, the live
// figures' staleness re-read once a second, and the domain-logging consent. A load and a
// consent change never run together; a consent asked for during a load waits for its end.
#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async.h"
#include "Platform/Clock.h"
#include "State/Credentials.h"
#include "State/UsageAccount.h"
#include "clientcore/Models.h"

namespace tavorin {

class UsageAccountLogic final : public QObject {
    Q_OBJECT
   public:
    // Milliseconds since 1970-01-01 UTC.
    using WallClock = std::function<double()>;

    static constexpr Clock::Duration pollInterval{10'000};
    static constexpr Clock::Duration tickInterval{1'000};
    static constexpr double staleAfterMs = 20'000;

    struct PeriodLines {
        QString used;   // "已用 … · 上行 … / 下行 …"
        QString quota;  // "额度 … · 剩余 …"
        QString reset;  // "重置：…（本地时间）"
    };

    // The subscription's stored address, read from `credentials` at each load, holds the token.
    UsageAccountLogic(clientcore::SubscriptionProfile subscription,
                      std::shared_ptr<const Credentials> credentials, Clock& clock,
                      WallClock wall = systemTime, PersonalAccountAPI::Limits limits = {},
                      QObject* parent = nullptr);
    // Aborts a running load or consent change; neither writes anything afterwards.
    ~UsageAccountLogic() override;

    const clientcore::SubscriptionProfile& subscription() const { return subscription_; }
    const std::optional<UsageAccount>& account() const { return account_; }
    bool loading() const { return loading_; }
    bool changingConsent() const { return changingConsent_; }
    // A consent asked for while a load ran, sent when it ends.
    bool consentWaiting() const { return pendingConsent_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }
    // As of the last tick, load or failure.
    bool stale() const { return stale_; }
    bool staleAt(double nowMs) const;

    // Does nothing while a load or consent change runs.
    QCoro::Task<void> refresh();
    // Starts a consent change; during a load it is kept and started when the load ends.
    void updateConsent(bool consent);
    // The application's activity: polling runs only while active, from a load at once.
    void setActive(bool active);
    bool active() const { return active_; }

    // For pictures of the states: an account and an error as if loaded.
    void showForPicture(UsageAccount account, std::optional<std::string> error);

    static double systemTime();
    // The label of a plan state code, matched exactly; "未知状态" for any other.
    static std::string stateName(std::string_view code);
    // A byte count per second, capped at 2^62 and cut to whole bytes.
    static QString rate(double bytesPerSecond, const QLocale& locale = QLocale());
    static PeriodLines period(const UsageAccount::Period& period, const QLocale& locale = QLocale());
    // The date with hour and minute, in the local time zone.
    static QString expiry(double milliseconds, const QLocale& locale = QLocale());
    static QString updatedTime(double milliseconds, const QLocale& locale = QLocale());

   Q_SIGNALS:
    void accountChanged();
    void busyChanged();  // loading, changing or waiting consent
    void errorChanged();
    void staleChanged();

   private:
    QCoro::Task<void> changeConsent(bool consent);
    void poll();
    void tick();
    void setAccount(UsageAccount account);
    void setError(std::optional<std::string> error);
    void setLoading(bool loading);
    void setChangingConsent(bool changing);
    void updateStale();

    clientcore::SubscriptionProfile subscription_;
    std::shared_ptr<const Credentials> credentials_;
    Clock& clock_;
    WallClock wall_;
    PersonalAccountAPI::Limits limits_;
    std::optional<UsageAccount> account_;
    bool loading_ = false;
    bool changingConsent_ = false;
    std::optional<bool> pendingConsent_;
    std::optional<std::string> error_;
    bool stale_ = true;
    bool active_ = false;
    std::uint64_t activity_ = 0;  // bumped by each change of activity: an older cycle ends
    ScheduledCall nextPoll_;
    ScheduledCall nextTick_;
    CancellationToken lifetime_;
};

}  // namespace tavorin
