#pragma once
// The two process-wide feature flags the managed service switches: the features that depend on
// the service itself, and the subscription features. Cached in the preferences so a launch
// without network keeps the last answer. Main thread only.
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "Platform/Async.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"

namespace tavorin {

class ClientFeatures : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool managedServices READ managedServices NOTIFY managedServicesChanged)
    Q_PROPERTY(bool subscriptions READ subscriptions NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

   public:
    using Clock = std::chrono::steady_clock;

    // The answer of "/client/config".
    struct Config {
        bool managedServices = false;
        bool subscriptions = false;
        friend bool operator==(const Config&, const Config&) = default;
    };

    // A refused answer; never shown, the flags just stay as they are.
    class FetchError : public std::exception {
       public:
        enum class Case { badServerResponse, dataLengthExceedsMaximum };
        explicit FetchError(Case errorCase) : case_(errorCase) {}
        Case errorCase() const noexcept { return case_; }
        const char* what() const noexcept override {
            return case_ == Case::badServerResponse ? "bad server response" : "data length exceeds maximum";
        }

       private:
        Case case_;
    };

    static constexpr std::int64_t maxAnswerBytes = 4'096;
    // A refresh that is not forced waits this long after the last successful one.
    static constexpr std::chrono::seconds refreshInterval{600};
    static constexpr std::chrono::seconds idleTimeout{10};
    static constexpr std::chrono::seconds wholeTimeout{15};

    // Under "--ui-testing" the flags come from the arguments only ("--managed-services" turns
    // the first on, "--no-subscriptions" the second off) and nothing is ever fetched; otherwise
    // they are read from `defaults`, which must outlive this object. `now` is the clock of
    // the 600-second rule.
    ClientFeatures(Preferences& defaults, const LaunchArguments& arguments,
                   std::function<Clock::time_point()> now = Clock::now, QObject* parent = nullptr);
    // Ends a running fetch at once.
    ~ClientFeatures() override;

    // The process's instance, made on first use from the standard preferences and the launch
    // arguments; it lives until the process ends.
    static ClientFeatures& shared();

    bool managedServices() const { return managedServices_; }
    bool subscriptions() const { return subscriptions_; }
    bool testing() const { return testing_; }
    bool refreshing() const { return refreshing_; }
    const std::optional<Clock::time_point>& lastRefresh() const { return lastRefresh_; }

    // Returns at once; the fetch runs in a task of its own, one at a time. Without `force`
    // it is skipped within 600 seconds of the last success. Failures change nothing.
    void refresh(bool force);

    // A body of at most 4,096 bytes holding an object with the Boolean keys "managedServices"
    // and "subscriptions" (others ignored). Throws FetchError or clientcore::json::JsonError.
    static Config decode(std::string_view body);

   Q_SIGNALS:
    void managedServicesChanged();
    void subscriptionsChanged();
    void refreshingChanged();

   private:
    // GET "/client/config": only status 200 is read, and at most 4,096 bytes of it.
    static QCoro::Task<Config> fetch(CancellationToken cancel);
    static QCoro::Task<void> runRefresh(QPointer<ClientFeatures> self, CancellationToken cancel);
    void apply(const Config& config);
    void setRefreshing(bool refreshing);

    Preferences& defaults_;
    std::function<Clock::time_point()> now_;
    bool testing_ = false;
    bool managedServices_ = false;
    bool subscriptions_ = false;
    bool refreshing_ = false;
    std::optional<Clock::time_point> lastRefresh_;
    CancellationToken lifetime_;  // cancelled on destruction
};

}  // namespace tavorin
