#pragma once
// The tunnel system in process, for logic tests: configurations kept in memory, sessions whose
// status moves as the test scripts it, on a Clock the test advances (FakeClock). Status
// notifications, scripted status steps and late replies are all calls on that clock, so
// nothing happens until the test advances it (advance(0) delivers what is due now).
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/TunnelSystem.h"

namespace tavorin {

class FakeTunnelSystem final : public TunnelSystem {
    Q_OBJECT
   public:
    using Duration = Clock::Duration;

    // One step of a scripted status sequence: `after` the previous step, the status becomes
    // `status`. Steps of a sequence run one after the other; a new sequence replaces the rest.
    struct StatusStep {
        Duration after{0};
        TunnelStatus status = TunnelStatus::disconnected;
    };

    // How the tunnel answers one provider message.
    struct Reply {
        enum class Kind { data, noData, refused, never };
        Kind kind = Kind::noData;
        QByteArray data;    // with `data`
        Duration after{0};  // the reply comes this long after the send (`data`, `noData`)

        static Reply payload(QByteArray bytes, Duration after = Duration::zero()) {
            return {Kind::data, std::move(bytes), after};
        }
        static Reply none(Duration after = Duration::zero()) { return {Kind::noData, {}, after}; }
        static Reply refuse() { return {Kind::refused, {}, {}}; }
        static Reply silent() { return {Kind::never, {}, {}}; }
    };

    // What the session of one saved configuration has seen.
    struct Recorded {
        std::vector<TunnelStartOptions> starts;
        int stops = 0;
        std::vector<QByteArray> messages;  // every message sent, refused ones included
    };

    explicit FakeTunnelSystem(Clock& clock);
    ~FakeTunnelSystem() override;

    QCoro::Task<TunnelConfigurationList> loadAll() override;
    std::shared_ptr<TunnelConfiguration> makeConfiguration() override;
    QCoro::Task<void> save(std::shared_ptr<TunnelConfiguration> configuration) override;
    QCoro::Task<void> reload(std::shared_ptr<TunnelConfiguration> configuration) override;
    QCoro::Task<bool> serviceAnswers() override;

    // --- scripting ---
    // What serviceAnswers() says.
    bool answering = true;
    // Each of loadAll, save, reload and start waits this long on the clock before it acts.
    Duration operationDelay{0};
    // While set, the operation throws it (after the delay) and changes nothing.
    std::optional<TunnelSystemError> loadAllFailure;
    std::optional<TunnelSystemError> saveFailure;
    std::optional<TunnelSystemError> reloadFailure;
    std::optional<TunnelSystemError> startFailure;
    // The sequences that start() and stop() run (defaults: connecting then connected at once;
    // disconnecting then disconnected at once).
    std::vector<StatusStep> startSteps{{Duration{0}, TunnelStatus::connecting},
                                       {Duration{0}, TunnelStatus::connected}};
    std::vector<StatusStep> stopSteps{{Duration{0}, TunnelStatus::disconnecting},
                                      {Duration{0}, TunnelStatus::disconnected}};
    // Answers every provider message; the default answers none at once.
    std::function<Reply(const QByteArray& message)> replies;

    // Adds a saved configuration as another process would; returns its identifier.
    std::string addStored(const TunnelConfigurationFields& fields,
                          TunnelStatus status = TunnelStatus::disconnected);
    // The stored fields of a saved configuration (absent when there is none).
    std::optional<TunnelConfigurationFields> stored(const std::string& identifier) const;
    std::vector<std::string> storedIdentifiers() const;
    // Removes a saved configuration: its sessions report invalid.
    void removeStored(const std::string& identifier);

    // An on-demand rule starts the tunnel, as the service would: with the start option the
    // configuration was last started with, or, when it never was, not at all: the attempt ends
    // at once as disconnected with the error that asks for one connect from the application.
    // Nothing happens while on-demand is off.
    void startOnDemand(const std::string& identifier);

    // Runs a status sequence now, as the tunnel would on its own (reasserting, a drop...).
    void runSteps(const std::string& identifier, std::vector<StatusStep> steps);
    // The error the next fetchLastDisconnectError() of that configuration answers.
    void setLastDisconnectError(const std::string& identifier, std::optional<TunnelSystemError> error);
    // Replies still owed (sent, neither answered nor closed).
    int pendingReplies(const std::string& identifier) const;
    const Recorded& recorded(const std::string& identifier) const;

   private:
    struct Configuration;
    class Session;

    QCoro::Task<void> waitOperationDelay();
    Configuration& configuration(const std::string& identifier);
    const Configuration* find(const std::string& identifier) const;
    void applyStatus(Configuration& configuration, TunnelStatus status);
    void closePendingReplies(Configuration& configuration);
    std::shared_ptr<TunnelConfiguration> makeObject(const std::string& identifier);
    void forgetExpiredSessions();

    Clock& clock_;
    std::map<std::string, std::unique_ptr<Configuration>> configurations_;
    std::vector<std::weak_ptr<Session>> sessions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavorin
