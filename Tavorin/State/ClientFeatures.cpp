/*
 * Holds two feature flags, seeded from launch arguments under UI testing and from stored
 * preferences otherwise, and renews them from a JSON answer of the managed service. refresh()
 * decides whether to start runRefresh(), which awaits fetch() and passes the decoded pair to
 * apply(). refreshing_ stays set for the whole run, so overlapping calls do nothing. The
 * destructor cancels the token that the running transfer shares.
 */
#include "State/ClientFeatures.h"

#include <QNetworkRequest>
#include <QPointer>
#include <utility>

#include "Platform/ErrorText.h"
#include "Platform/HttpsTransfer.h"
#include "State/ManagedService.h"
#include "State/StateLog.h"
#include "clientcore/support/Json.h"

namespace tavorin {

namespace json = clientcore::json;

ClientFeatures::ClientFeatures(Preferences& defaults, const LaunchArguments& arguments,
                               std::function<Clock::time_point()> now, QObject* parent)
    : QObject(parent), defaults_(defaults), now_(std::move(now)), testing_(arguments.uiTesting()) {
    // Under testing the arguments alone decide, since refresh() returns at once: with neither flag
    // given, managed services are off and subscriptions on. Otherwise both are off until a
    // preference says so.
    if (testing_) {
        managedServices_ = arguments.contains(LaunchArguments::managedServicesFlag);
        subscriptions_ = !arguments.contains(LaunchArguments::noSubscriptionsFlag);
    } else {
        managedServices_ = defaults_.boolean(preferencekeys::managedServices).value_or(false);
        subscriptions_ = defaults_.boolean(preferencekeys::subscriptions).value_or(false);
    }
}

ClientFeatures::~ClientFeatures() { lifetime_.cancel(); }

ClientFeatures& ClientFeatures::shared() {
    // Never destroyed: it is read until the very end of the process.
    static ClientFeatures* const instance =
        new ClientFeatures(Preferences::standard(), LaunchArguments::current());
    return *instance;
}

void ClientFeatures::refresh(bool force) {
    if (testing_ || refreshing_) return;
    // force skips this age check but not the guards above. Before the first success lastRefresh_
    // is empty, so the call goes ahead; an age of exactly refreshInterval also passes.
    if (!force && lastRefresh_ && now_() - *lastRefresh_ < refreshInterval) return;
    setRefreshing(true);
    // Runs on by itself; it touches this object only while it still exists.
    runRefresh(QPointer<ClientFeatures>(this), lifetime_);
}

QCoro::Task<void> ClientFeatures::runRefresh(QPointer<ClientFeatures> self, CancellationToken cancel) {
    std::optional<Config> config;
    try {
        config = co_await fetch(std::move(cancel));
    } catch (...) {
        // The user is not told: the flags and lastRefresh stay, and the next call may try again.
        qCWarning(stateLog, "the client features could not be refreshed: %s", currentErrorLogText().c_str());
    }
    if (!self) co_return;
    // After a failure config is empty: nothing is applied, but the refreshing state below is still
    // cleared, or no later refresh could start.
    if (config) {
        self->lastRefresh_ = self->now_();
        self->apply(*config);
    }
    self->setRefreshing(false);
}

QCoro::Task<ClientFeatures::Config> ClientFeatures::fetch(CancellationToken cancel) {
    const auto address = ManagedService::endpoint(ManagedService::configPath);
    if (!address) throw FetchError(FetchError::Case::badServerResponse);  // the build has no service
    QNetworkRequest request(*address);
    request.setRawHeader("Accept", "application/json");

    // Its own connection, no cookies or cache, no redirect followed: a 3xx is the answer.
    HttpsTransfer transfer(TransferSettings{idleTimeout, wholeTimeout, ManagedService::tlsConfiguration()},
                           std::move(cancel));
    const ResponseHead head = co_await transfer.send(request);
    if (head.status != 200) throw FetchError(FetchError::Case::badServerResponse);
    // Bounded before anything is parsed: a declared or streamed body past the limit stops here.
    if (head.declaredLength && *head.declaredLength > maxAnswerBytes) {
        throw FetchError(FetchError::Case::dataLengthExceedsMaximum);
    }
    QByteArray body;
    try {
        body = co_await transfer.readBody(maxAnswerBytes);
    } catch (const TransferError& error) {
        // An oversized body gives the same error whether its length was declared or found while
        // reading; other transfer errors pass unchanged.
        if (error.errorCase() == TransferError::Case::tooLarge) {
            throw FetchError(FetchError::Case::dataLengthExceedsMaximum);
        }
        throw;
    }
    co_return decode(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

ClientFeatures::Config ClientFeatures::decode(std::string_view body) {
    if (body.size() > static_cast<std::size_t>(maxAnswerBytes)) {
        throw FetchError(FetchError::Case::dataLengthExceedsMaximum);
    }
    const json::Json document = json::parse(body);
    const json::ObjectReader reader(document);
    // Both values are read before apply() runs, so an exception here leaves both flags as they
    // were.
    return {reader.boolean("managedServices"), reader.boolean("subscriptions")};
}

void ClientFeatures::apply(const Config& config) {
    // Both preferences are set before either signal. Going from true and false to true and true,
    // for example, sets both but emits only subscriptionsChanged.
    defaults_.setBoolean(preferencekeys::managedServices, config.managedServices);
    defaults_.setBoolean(preferencekeys::subscriptions, config.subscriptions);
    if (managedServices_ != config.managedServices) {
        managedServices_ = config.managedServices;
        Q_EMIT managedServicesChanged();
    }
    if (subscriptions_ != config.subscriptions) {
        subscriptions_ = config.subscriptions;
        Q_EMIT subscriptionsChanged();
    }
}

void ClientFeatures::setRefreshing(bool refreshing) {
    if (refreshing_ == refreshing) return;
    refreshing_ = refreshing;
    Q_EMIT refreshingChanged();
}

}  // namespace tavorin
