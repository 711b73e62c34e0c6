#pragma once
// Makes sure the tunnel service runs before the first connection: ready when it answers its
// handshake; otherwise systemd is asked to enable and start its unit, polkit's prompt being
// the user's approval. Any number of callers wait for the same request.
#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/TunnelServiceUnit.h"
#include "clientcore/Errors.h"

namespace tavorin {

class ActivationError : public clientcore::Error {
   public:
    // failed: no service answers and systemd cannot start one.
    enum class Case { notInApplications, denied, needsReboot, failed };

    explicit ActivationError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

   private:
    Case case_;
};

class SystemExtensionActivator final : public QObject {
    Q_OBJECT
   public:
    struct State {
        enum class Kind { failed, unknown, waitingForApproval, ready };
        Kind kind = Kind::unknown;
        std::string message;  // with `failed`: the error's message

        friend bool operator==(const State&, const State&) = default;
    };

    // What the activator asks of the system.
    struct System {
        std::function<QCoro::Task<bool>()> serviceAnswers;  // the handshake succeeds
        std::shared_ptr<TunnelServiceUnit> unit;
        std::function<bool()> isInstalled;  // the running executable lies where it may start the service
        Clock* clock = nullptr;             // waits for a started service to answer
    };

    // The process-wide activator over the real system.
    static SystemExtensionActivator& shared();

    explicit SystemExtensionActivator(System system, QObject* parent = nullptr);

    const State& state() const { return state_; }
    // Returns once the service runs; throws ActivationError. Main thread.
    QCoro::Task<void> activate();

    // How often, and how long, a started service is asked for its handshake.
    static constexpr Clock::Duration answerPollInterval{200};
    static constexpr int answerPolls = 25;

    struct Waiter;

   Q_SIGNALS:
    void stateChanged();

   private:
    QCoro::Task<void> submit();
    void approvalNeeded();
    void completed();
    void failed(ActivationError::Case errorCase);
    void setState(State state);

    System system_;
    State state_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    bool pending_ = false;
};

}  // namespace tavorin
