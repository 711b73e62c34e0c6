#pragma once
// A VPN controller over the in-process tunnel system on fake time: a temporary shared
// directory with a profile, secrets in a scripted keychain, in-memory preferences, and
// helpers that move time and drain the event loop, read the event log and script replies.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "AppModelFixture.h"
#include "Platform/ClockSleep.h"
#include "Platform/FakeClock.h"
#include "Platform/FakeTunnelSystem.h"
#include "State/Credentials.h"
#include "Tunnel/SystemExtensionActivator.h"
#include "Tunnel/TrafficLedger.h"
#include "Tunnel/VPNController.h"
#include "clientcore/support/Unicode.h"
#include "support/StoredConnectionStart.h"
#include "support/WaitFor.h"

namespace tavorin {

// Reaches what only the tunnel system and the path monitor drive otherwise.
class VPNControllerTestProbe {
   public:
    static void pathChanged(VPNController& controller, const NetworkPath& path) {
        controller.pathChanged(NetworkLink(path));
    }
    static const clientcore::EnterpriseProbeRecovery& recovery(const VPNController& controller) {
        return controller.enterpriseRecovery_;
    }
    static void acceptStatsReply(VPNController& controller, const QByteArray& reply) {
        controller.acceptStatsReply(reply);
    }
};

namespace testing {

using namespace std::chrono_literals;
using Reply = FakeTunnelSystem::Reply;

inline QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

inline NetworkPath pathOver(std::string name, NetworkInterface::Type type) {
    NetworkPath path;
    path.satisfied = true;
    path.interfaces.push_back(NetworkInterface{std::move(name), 2, type});
    return path;
}

inline const std::string okReport = R"({"stage":"ok","delayMS":42})";

// systemd and polkit as the tests script them: starting the service needs the user's
// approval, which takes `approvalDelay`; then the service answers.
struct ScriptedServiceUnit final : TunnelServiceUnit {
    explicit ScriptedServiceUnit(Clock& clock) : clock(clock) {}

    QCoro::Task<Result> enableAndStart(bool interactive) override {
        if (!interactive) co_return Result::authorizationRequired;
        co_await sleepFor(clock, approvalDelay);
        serviceRuns = true;
        co_return Result::started;
    }

    Clock& clock;
    Clock::Duration approvalDelay = 1s;
    bool serviceRuns = true;
};

class VPNControllerTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        system = std::make_shared<FakeTunnelSystem>(clock);
        unit = std::make_shared<ScriptedServiceUnit>(clock);
        SystemExtensionActivator::System activation;
        activation.serviceAnswers = [unit = unit]() -> QCoro::Task<bool> { co_return unit->serviceRuns; };
        activation.unit = unit;
        activation.isInstalled = [] { return true; };
        activation.clock = &clock;
        activator = std::make_unique<SystemExtensionActivator>(std::move(activation));
        node = makeNode(ProxyKind::shadowsocks, "Tokyo");
        gatewayNode = makeNode(ProxyKind::fortinet, "Office");
        ProfileSnapshot snapshot;
        snapshot.nodes = {node, gatewayNode};
        snapshot.selectedID = node.id;
        store(snapshot);
        putSecret(node.id, "node-secret");
        putSecret(gatewayNode.id, "gateway-secret");
        // Every message is answered by its handler below, at once.
        system->replies = [this](const QByteArray& message) { return answer(message); };
    }

    void TearDown() override {
        controller.reset();
        activator.reset();
        // Let every wait still scheduled run out, so no reply or time-out is left behind.
        advance(60s);
        system.reset();
        AppModelTest::TearDown();
    }

    // A controller with its first load done.
    VPNController& makeController() {
        VPNController::Environment environment;
        environment.system = system.get();
        environment.clock = &clock;
        environment.activator = activator.get();
        environment.monitorsNetwork = false;
        controller = std::make_unique<VPNController>(environment);
        settle();
        return *controller;
    }

    void select(const clientcore::Uuid& id) {
        ProfileSnapshot snapshot = stored();
        snapshot.selectedID = id;
        store(snapshot);
    }

    // Runs everything due now: clock calls and queued deliveries, until nothing is left.
    void settle() {
        for (int round = 0; round < 1000; ++round) {
            clock.advance(0ms);
            // A worker's job (the shortcut's read of the profile) ends before the events it
            // posts are looked at.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            if (!clock.nextDue() || *clock.nextDue() > clock.now()) {
                QCoreApplication::processEvents();
                if (!clock.nextDue() || *clock.nextDue() > clock.now()) return;
            }
        }
        ADD_FAILURE() << "the controller never came to rest";
    }

    // Moves fake time on, stopping at every due call so that queued deliveries keep their order.
    void advance(Clock::Duration by) {
        const Clock::Duration target = clock.now() + by;
        settle();
        while (clock.nextDue() && *clock.nextDue() <= target) {
            clock.advance(*clock.nextDue() - clock.now());
            settle();
        }
        clock.advance(target - clock.now());
        settle();
    }

    // Runs a task to its end, moving fake time on while it waits on the clock. A task that is
    // still waiting after `limit` of fake time ends the test program: a hang is never a pass.
    template <typename T>
    T run(QCoro::Task<T> task, Clock::Duration limit = 120s) {
        test::TaskOutcome<T> outcome;
        QCoro::Task<void> running = outcome.collect(task);
        settle();
        const Clock::Duration end = clock.now() + limit;
        while (!outcome.done && clock.nextDue() && *clock.nextDue() <= end) {
            clock.advance(*clock.nextDue() - clock.now());
            settle();
        }
        if (!outcome.done) qFatal("a task under test did not finish in fake time");
        return outcome.take();
    }

    // A connect left running while the test moves time on.
    struct PendingConnect {
        test::TaskOutcome<void> outcome;
        QCoro::Task<void> task;
        QCoro::Task<void> collecting;
    };
    std::unique_ptr<PendingConnect> startConnect() {
        auto pending = std::make_unique<PendingConnect>();
        pending->task = controller->connect(test::storedStart());
        pending->collecting = pending->outcome.collect(pending->task);
        settle();
        return pending;
    }

    // Connects with the default scripting: connecting, then connected at once.
    void connectNow() {
        run(controller->connect(test::storedStart()));
        settle();
        ASSERT_EQ(controller->status(), TunnelStatus::connected);
    }

    std::string identifier() const {
        const std::vector<std::string> identifiers = system->storedIdentifiers();
        return identifiers.empty() ? std::string() : identifiers.front();
    }
    const FakeTunnelSystem::Recorded& recorded() const { return system->recorded(identifier()); }
    // The requests sent so far with these bytes.
    int sent(std::string_view request) const {
        int count = 0;
        for (const QByteArray& message : recorded().messages) count += message == bytes(request);
        return count;
    }

    Reply answer(const QByteArray& message) {
        const std::string text = message.toStdString();
        const auto found = answers.find(text);
        if (found != answers.end()) return found->second;
        if (text == TunnelMessages::connectivity) return Reply::payload(bytes(okReport));
        return Reply::none();
    }

    // Events written from now on.
    std::vector<std::string> newEvents() {
        std::vector<std::string> all = events();
        std::vector<std::string> fresh(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(seenEvents, all.size())), all.end());
        seenEvents = all.size();
        return fresh;
    }

    FakeClock clock;
    std::shared_ptr<FakeTunnelSystem> system;
    std::shared_ptr<ScriptedServiceUnit> unit;
    std::unique_ptr<SystemExtensionActivator> activator;
    std::unique_ptr<VPNController> controller;
    NodeProfile node;
    NodeProfile gatewayNode;
    // Replies by exact request text; the rest: "connectivity-v1" passes, others get no data.
    std::map<std::string, Reply> answers;
    std::size_t seenEvents = 0;
};

}  // namespace testing
}  // namespace tavorin
