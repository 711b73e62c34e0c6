/*
 * Simulates a tunnel service in memory. Stored configurations live in one map, and a session holds
 * just an identifier, which it looks up there at each use. start() and stop() do not set a status
 * themselves: they pass a sequence to runSteps(), which schedules one step at a time on the clock,
 * and applyStatus() then writes the status, settles pending replies and notifies the sessions.
 * Sessions also watch alive_ through a weak pointer, so one that outlives the system reports
 * invalid instead of reaching into it.
 */
#include "Platform/FakeTunnelSystem.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Platform/ClockSleep.h"
#include "clientcore/support/Uuid.h"

namespace tavorin {
namespace {

// Seconds since 2001 at the fake clock's origin: connected dates are this plus now().
constexpr double referenceSecondsAtOrigin = 788918400;

// Disconnecting does not count as running: a message sent then is refused, while a start() then
// replaces the remaining stop steps with the start sequence.
bool tunnelRuns(TunnelStatus status) {
    return status == TunnelStatus::connecting || status == TunnelStatus::connected ||
           status == TunnelStatus::reasserting;
}

}  // namespace

// Shared by all sessions that carry the same identifier, so two objects loaded for one
// configuration see the same status, replies and records.
struct FakeTunnelSystem::Configuration {
    struct PendingReply {
        TunnelSession::ReplyHandler handler;
        ScheduledCall answer;
    };

    TunnelConfigurationFields fields;
    TunnelStatus status = TunnelStatus::disconnected;
    std::optional<clientcore::Timestamp> connectedDate;
    std::optional<TunnelSystemError> lastError;
    Recorded recorded;
    // Holds the single scheduled step of the current sequence; the steps after it travel inside
    // that call.
    ScheduledCall nextStep;
    std::uint64_t nextReplyID = 1;
    std::map<std::uint64_t, PendingReply> pending;
};

class FakeTunnelSystem::Session final : public TunnelSession {
   public:
    Session(FakeTunnelSystem& system, std::shared_ptr<bool> alive)
        : system_(system), alive_(std::move(alive)) {}

    // Empty until save() stores the configuration. Lookups find nothing before that, so an unsaved
    // session reports invalid.
    std::string identifier;

    TunnelStatus status() const override {
        const auto* configuration = live() ? system_.find(identifier) : nullptr;
        return configuration ? configuration->status : TunnelStatus::invalid;
    }

    std::optional<clientcore::Timestamp> connectedDate() const override {
        const auto* configuration = live() ? system_.find(identifier) : nullptr;
        return configuration ? configuration->connectedDate : std::nullopt;
    }

    QCoro::Task<void> start(TunnelStartOptions options) override {
        // The system may be destroyed during the wait, so this is tested afterwards, before
        // system_ is used.
        const auto alive = alive_;
        co_await system_.waitOperationDelay();
        if (alive.expired()) throw TunnelSystemError(TunnelSystemError::Case::serviceUnavailable);
        if (system_.startFailure) throw *system_.startFailure;
        if (!system_.find(identifier)) throw TunnelSystemError(TunnelSystemError::Case::invalidConfiguration);
        auto& configuration = system_.configuration(identifier);
        if (!configuration.fields.isEnabled)
            throw TunnelSystemError(TunnelSystemError::Case::configurationDisabled);
        // Recorded even when the tunnel already runs and no sequence begins. startOnDemand() later
        // reuses the last entry; a start that threw above leaves none.
        configuration.recorded.starts.push_back(std::move(options));
        if (tunnelRuns(configuration.status)) co_return;
        configuration.lastError.reset();
        system_.runSteps(identifier, system_.startSteps);
    }

    void stop() override {
        if (!live() || !system_.find(identifier)) return;
        auto& configuration = system_.configuration(identifier);
        // Counts each stop() on a stored configuration, even one that finds the tunnel already
        // disconnected.
        ++configuration.recorded.stops;
        if (configuration.status == TunnelStatus::disconnected ||
            configuration.status == TunnelStatus::invalid)
            return;
        system_.runSteps(identifier, system_.stopSteps);
    }

    void sendProviderMessage(const QByteArray& message, ReplyHandler handler) override {
        if (!live() || !system_.find(identifier))
            throw TunnelSystemError(TunnelSystemError::Case::notConnected);
        auto& configuration = system_.configuration(identifier);
        configuration.recorded.messages.push_back(message);
        if (!tunnelRuns(configuration.status)) throw TunnelSystemError(TunnelSystemError::Case::notConnected);
        const Reply reply = system_.replies ? system_.replies(message) : Reply::none();
        if (reply.kind == Reply::Kind::refused)
            throw TunnelSystemError(TunnelSystemError::Case::notConnected);
        // From here on the handler is owed one call; the throws above leave it uncalled.
        const auto replyID = configuration.nextReplyID++;
        auto& pending = configuration.pending[replyID];
        pending.handler = std::move(handler);
        // The entry stays without a scheduled answer until closePendingReplies() calls its handler
        // with nullopt.
        if (reply.kind == Reply::Kind::never) return;
        std::optional<QByteArray> datum;
        if (reply.kind == Reply::Kind::data) datum = reply.data;
        // The system keeps the pending reply; the session object may be gone when it is due.
        pending.answer =
            system_.clock_.after(reply.after, [system = &system_, replyID, datum, id = identifier] {
                auto& owner = system->configuration(id);
                auto found = owner.pending.find(replyID);
                if (found == owner.pending.end()) return;
                // Taken out of the map before it is called, so a handler that stops or removes the
                // tunnel cannot cause a second call to itself.
                auto answered = std::move(found->second.handler);
                owner.pending.erase(found);
                answered(datum);
            });
    }

    QCoro::Task<std::optional<TunnelSystemError>> fetchLastDisconnectError() override {
        const auto* configuration = live() ? system_.find(identifier) : nullptr;
        co_return configuration ? configuration->lastError : std::nullopt;
    }

   private:
    bool live() const { return !alive_.expired(); }

    FakeTunnelSystem& system_;
    std::weak_ptr<bool> alive_;
};

FakeTunnelSystem::FakeTunnelSystem(Clock& clock) : clock_(clock) {}

FakeTunnelSystem::~FakeTunnelSystem() {
    // Dropped first, so a handler run below that asks its session for the status gets invalid.
    alive_.reset();
    // Pending handlers still get their one call.
    for (auto& [identifier, configuration] : configurations_) closePendingReplies(*configuration);
}

QCoro::Task<void> FakeTunnelSystem::waitOperationDelay() { return sleepFor(clock_, operationDelay); }

QCoro::Task<TunnelConfigurationList> FakeTunnelSystem::loadAll() {
    co_await waitOperationDelay();
    if (loadAllFailure) throw *loadAllFailure;
    TunnelConfigurationList list;
    for (const auto& [identifier, configuration] : configurations_) {
        auto object = makeObject(identifier);
        // Assigning through the base type copies the fields alone and leaves the object's
        // identifier and connection as they are. Later edits reach the store through save().
        static_cast<TunnelConfigurationFields&>(*object) = configuration->fields;
        list.push_back(std::move(object));
    }
    co_return list;
}

std::shared_ptr<TunnelConfiguration> FakeTunnelSystem::makeConfiguration() { return makeObject({}); }

QCoro::Task<void> FakeTunnelSystem::save(std::shared_ptr<TunnelConfiguration> object) {
    co_await waitOperationDelay();
    if (saveFailure) throw *saveFailure;
    const auto& fields = static_cast<const TunnelConfigurationFields&>(*object);
    if (object->identifier().empty()) {
        const auto identifier = addStored(fields);
        object->assignIdentifier(identifier);
        // The session needs the new identifier before the signal goes out; otherwise a listener
        // reading status() would still get invalid. The cast relies on the object coming from
        // makeObject().
        static_cast<Session&>(object->connection()).identifier = identifier;
        Q_EMIT statusDidChange(&object->connection());
        co_return;
    }
    // An identifier that is set but no longer stored means the configuration was removed since,
    // and saving does not bring it back.
    if (!find(object->identifier())) throw TunnelSystemError(TunnelSystemError::Case::configurationStale);
    configuration(object->identifier()).fields = fields;
}

QCoro::Task<void> FakeTunnelSystem::reload(std::shared_ptr<TunnelConfiguration> object) {
    co_await waitOperationDelay();
    if (reloadFailure) throw *reloadFailure;
    const auto* stored = find(object->identifier());
    if (!stored) throw TunnelSystemError(TunnelSystemError::Case::configurationStale);
    static_cast<TunnelConfigurationFields&>(*object) = stored->fields;
}

QCoro::Task<bool> FakeTunnelSystem::serviceAnswers() { co_return answering; }

std::string FakeTunnelSystem::addStored(const TunnelConfigurationFields& fields, TunnelStatus status) {
    auto identifier = clientcore::Uuid::random().text();
    auto configuration = std::make_unique<Configuration>();
    configuration->fields = fields;
    configuration->status = status;
    configurations_.emplace(identifier, std::move(configuration));
    return identifier;
}

std::optional<TunnelConfigurationFields> FakeTunnelSystem::stored(const std::string& identifier) const {
    const auto* configuration = find(identifier);
    if (!configuration) return std::nullopt;
    return configuration->fields;
}

std::vector<std::string> FakeTunnelSystem::storedIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, configuration] : configurations_) identifiers.push_back(identifier);
    return identifiers;
}

void FakeTunnelSystem::removeStored(const std::string& identifier) {
    auto found = configurations_.find(identifier);
    if (found == configurations_.end()) return;
    // Leaves the map before any handler or listener runs, so they already see the configuration as
    // gone. The local pointer keeps it alive while its replies are closed.
    auto removed = std::move(found->second);
    configurations_.erase(found);
    closePendingReplies(*removed);
    forgetExpiredSessions();
    for (const auto& weak : sessions_)
        if (auto session = weak.lock(); session && session->identifier == identifier)
            Q_EMIT statusDidChange(session.get());
}

void FakeTunnelSystem::runSteps(const std::string& identifier, std::vector<StatusStep> steps) {
    auto& target = configuration(identifier);
    target.nextStep.cancel();
    // An empty sequence thus just cancels what was left of the old one. Delays add up, as each
    // step is scheduled when the one before it fires: {2 s connecting, 3 s connected} run at 10 s
    // changes the status at 12 s and 15 s.
    if (steps.empty()) return;
    const auto first = steps.front();
    steps.erase(steps.begin());
    target.nextStep =
        clock_.after(first.after, [this, identifier, status = first.status, rest = std::move(steps)] {
            const auto found = configurations_.find(identifier);
            if (found == configurations_.end()) return;
            applyStatus(*found->second, status);
            runSteps(identifier, rest);
        });
}

void FakeTunnelSystem::startOnDemand(const std::string& identifier) {
    auto& target = configuration(identifier);
    if (!target.fields.isOnDemandEnabled || tunnelRuns(target.status)) return;
    if (!target.recorded.starts.empty()) {
        target.recorded.starts.push_back(target.recorded.starts.back());
        target.lastError.reset();
        runSteps(identifier, startSteps);
        return;
    }
    // Neither runSteps() nor applyStatus() changes lastError, so it can still be fetched once the
    // attempt has ended. This attempt is not recorded as a start.
    target.lastError = TunnelSystemError(TunnelSystemError::Case::onDemandWithoutSecrets);
    runSteps(identifier,
             {{Duration{0}, TunnelStatus::connecting}, {Duration{0}, TunnelStatus::disconnected}});
}

void FakeTunnelSystem::setLastDisconnectError(const std::string& identifier,
                                              std::optional<TunnelSystemError> error) {
    configuration(identifier).lastError = std::move(error);
}

int FakeTunnelSystem::pendingReplies(const std::string& identifier) const {
    const auto* configuration = find(identifier);
    return configuration ? static_cast<int>(configuration->pending.size()) : 0;
}

const FakeTunnelSystem::Recorded& FakeTunnelSystem::recorded(const std::string& identifier) const {
    // Static, so the returned reference stays valid for an identifier that is not stored.
    static const Recorded none;
    const auto* configuration = find(identifier);
    return configuration ? configuration->recorded : none;
}

// Throws std::out_of_range for an unknown identifier; find() returns null instead.
FakeTunnelSystem::Configuration& FakeTunnelSystem::configuration(const std::string& identifier) {
    return *configurations_.at(identifier);
}

const FakeTunnelSystem::Configuration* FakeTunnelSystem::find(const std::string& identifier) const {
    const auto found = configurations_.find(identifier);
    return found == configurations_.end() ? nullptr : found->second.get();
}

void FakeTunnelSystem::applyStatus(Configuration& configuration, TunnelStatus status) {
    const auto previous = configuration.status;
    configuration.status = status;
    // The date marks the start of a connection and survives reasserting. Connecting at 60 s on the
    // clock gives 788918460, and going to reasserting at 90 s and back to connected keeps it; any
    // other status clears it.
    if (status == TunnelStatus::connected && previous != TunnelStatus::connected &&
        previous != TunnelStatus::reasserting) {
        const auto seconds = std::chrono::duration<double>(clock_.now()).count();
        configuration.connectedDate = clientcore::Timestamp{referenceSecondsAtOrigin + seconds};
    } else if (status != TunnelStatus::connected && status != TunnelStatus::reasserting) {
        configuration.connectedDate.reset();
    }
    if (!tunnelRuns(status)) closePendingReplies(configuration);
    forgetExpiredSessions();
    // Copy first: a handler may load new objects while we notify.
    std::vector<std::shared_ptr<Session>> live;
    // The shared pointers collected here also keep each session alive until its signal has been
    // delivered.
    for (const auto& weak : sessions_)
        if (auto session = weak.lock(); session && find(session->identifier) == &configuration)
            live.push_back(std::move(session));
    for (const auto& session : live) Q_EMIT statusDidChange(session.get());
}

void FakeTunnelSystem::closePendingReplies(Configuration& configuration) {
    // Moved out first, so a handler that sends or closes messages works on the emptied map and not
    // on the one being looped over. Cancelling before the call keeps the scheduled answer from
    // reaching the same handler again.
    auto pending = std::move(configuration.pending);
    configuration.pending.clear();
    for (auto& [id, reply] : pending) {
        reply.answer.cancel();
        reply.handler(std::nullopt);
    }
}

std::shared_ptr<TunnelConfiguration> FakeTunnelSystem::makeObject(const std::string& identifier) {
    auto session = std::make_shared<Session>(*this, alive_);
    session->identifier = identifier;
    forgetExpiredSessions();
    // Held weakly: the configuration object owns its session, and this list serves only to find
    // whom to notify.
    sessions_.push_back(session);
    return std::make_shared<TunnelConfiguration>(identifier, std::move(session));
}

void FakeTunnelSystem::forgetExpiredSessions() {
    std::erase_if(sessions_, [](const std::weak_ptr<Session>& session) { return session.expired(); });
}

}  // namespace tavorin
