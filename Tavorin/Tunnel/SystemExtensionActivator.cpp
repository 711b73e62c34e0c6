/*
 * Gets the tunnel service running and lets several callers wait for the same attempt. activate()
 * registers a waiter and starts submit() unless one is pending; submit() asks whether the service
 * answers, otherwise has its unit enabled and started, then polls for an answer. completed() or
 * failed() ends the attempt by publishing the state and resuming the waiters. Once ready,
 * activate() returns at once; after a failure the next call begins a new attempt.
 */
#include "Tunnel/SystemExtensionActivator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <utility>

#include "BuildInfo.h"
#include "Platform/AppMessages.h"
#include "Platform/ClockSleep.h"
#include "Platform/TunnelSystem.h"
#include "State/SharedStorage.h"

namespace tavorin {

namespace {

// Reopening the application never starts the service: the text names it and how to start it.
constexpr std::string_view serviceNotRunningText =
    "隧道服务 tavorin-tunneld 没有运行，systemd 也无法启动它。请先用 cmake --install 安装，再以 root 运行 "
    "systemctl daemon-reload 和 systemctl enable --now tavorin-tunneld.service。";

}  // namespace

std::string_view ActivationError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::notInApplications:
            return "请先用 cmake --install 安装 Pellux，再从安装位置打开。";
        case Case::denied:
            return "需要在系统的授权对话框中允许启用 Pellux 的隧道服务（tavorin-tunneld）。";
        case Case::needsReboot:
            return "隧道服务将在重启电脑后生效。";
        case Case::failed:
            return serviceNotRunningText;
    }
    return serviceNotRunningText;
}

ActivationError::ActivationError(Case errorCase)
    : clientcore::Error(localized(messageKey(errorCase))), case_(errorCase) {}

// One suspended caller of activate(): resumed or failed exactly once.
struct SystemExtensionActivator::Waiter {
    // Null until the caller suspends, and null again once its coroutine frame is left or
    // destroyed.
    std::coroutine_handle<> waiting;
    bool done = false;
    std::exception_ptr failure;
};

namespace {

// Trivially destructible on purpose (CONTRIBUTING.md, rule 3).
struct WaiterAwaiter {
    SystemExtensionActivator::Waiter* waiter;
    // submit() can finish before its caller gets to suspend. The waiter is then already done, and
    // suspending would leave it waiting for a resume that never comes.
    bool await_ready() const noexcept { return waiter->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->waiting = handle; }
    void await_resume() const {
        if (waiter->failure) std::rethrow_exception(waiter->failure);
    }
};

bool liesUnder(const std::string& path, const std::string& root) {
    // An empty root contains nothing; back() would also be undefined on it.
    if (root.empty()) return false;
    // The closing slash makes the match end at a directory: "/opt/app" covers "/opt/app/bin/x" but
    // not "/opt/apple/x".
    const auto prefix = root.back() == '/' ? root : root + "/";
    return path.starts_with(prefix);
}

}  // namespace

SystemExtensionActivator& SystemExtensionActivator::shared() {
    static SystemExtensionActivator* activator = [] {
        static EventLoopClock clock;
        System system;
        system.serviceAnswers = [] { return TunnelSystem::shared().serviceAnswers(); };
        system.unit = std::make_shared<SystemdTunnelServiceUnit>();
        system.isInstalled = [] {
            // The canonical path resolves symbolic links, so a link from elsewhere counts by the
            // place of its target.
            const auto executable =
                QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toStdString();
            return liesUnder(executable, buildinfo::installPrefix) ||
                   liesUnder(executable, buildinfo::buildTree);
        };
        system.clock = &clock;
        // The application object becomes the parent and deletes the activator, so the reference
        // from shared() is good only while the application lives.
        return new SystemExtensionActivator(std::move(system), QCoreApplication::instance());
    }();
    return *activator;
}

SystemExtensionActivator::SystemExtensionActivator(System system, QObject* parent)
    : QObject(parent), system_(std::move(system)) {}

QCoro::Task<void> SystemExtensionActivator::activate() {
    if (state_.kind == State::Kind::ready) co_return;
    if (!system_.isInstalled()) throw ActivationError(ActivationError::Case::notInApplications);
    auto waiter = std::make_shared<Waiter>();
    // The waiter is listed before submit() starts, since an attempt that ends at once must already
    // find it.
    waiters_.push_back(waiter);
    if (!pending_) {
        pending_ = true;
        QCoro::connect(submit(), this, [] {});
    }
    // A caller destroyed while it waits is never resumed.
    struct Forget {
        // The list shares ownership of the Waiter, so the end of the attempt can still read this
        // null after the caller's frame is gone.
        Waiter& waiter;
        ~Forget() { waiter.waiting = nullptr; }
    } const forget{*waiter};
    co_await WaiterAwaiter{waiter.get()};
}

QCoro::Task<void> SystemExtensionActivator::submit() {
    // The activator may be destroyed during any co_await below, so `self` is checked after each
    // one before a member is touched.
    const QPointer<SystemExtensionActivator> self(this);
    const bool answers = co_await system_.serviceAnswers();
    if (!self) co_return;
    if (answers) co_return completed();
    auto result = co_await system_.unit->enableAndStart(false);
    if (!self) co_return;
    // The first try passes false; only this answer leads to the waiting state and a second try
    // with true.
    if (result == TunnelServiceUnit::Result::authorizationRequired) {
        approvalNeeded();
        result = co_await system_.unit->enableAndStart(true);
        if (!self) co_return;
    }
    switch (result) {
        case TunnelServiceUnit::Result::started:
            break;
        // Authorization still missing after the second try counts as a refusal.
        case TunnelServiceUnit::Result::authorizationRequired:
        case TunnelServiceUnit::Result::denied:
            co_return failed(ActivationError::Case::denied);
        case TunnelServiceUnit::Result::failed:
            co_return failed(ActivationError::Case::failed);
    }
    // Started: it is ready once it answers; a start that never answers has failed.
    for (int poll = 0; poll < answerPolls; ++poll) {
        // The wait comes before the question, so a failure is reported after answerPolls intervals
        // plus the time the answers themselves take.
        co_await sleepFor(*system_.clock, answerPollInterval);
        if (!self) co_return;
        const bool answered = co_await system_.serviceAnswers();
        if (!self) co_return;
        if (answered) co_return completed();
    }
    failed(ActivationError::Case::failed);
}

void SystemExtensionActivator::approvalNeeded() {
    setState({State::Kind::waitingForApproval, {}});
    SharedStorage::record(localized("等待在授权对话框中允许启用隧道服务"));
}

void SystemExtensionActivator::completed() {
    pending_ = false;
    setState({State::Kind::ready, {}});
    // The list is emptied before anyone is resumed, because a resumed caller may call activate()
    // again, and adding to the list during the loop would invalidate it.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (const auto& waiter : waiters) {
        waiter->done = true;
        // The handle is null for a caller that has not suspended yet, which will see `done`
        // instead, and for one that is gone.
        if (waiter->waiting) waiter->waiting.resume();
    }
}

void SystemExtensionActivator::failed(ActivationError::Case errorCase) {
    const ActivationError error(errorCase);
    // Cleared before the waiters resume, so that one of them can retry at once with a fresh
    // submit() rather than join the attempt that just ended.
    pending_ = false;
    setState({State::Kind::failed, error.message()});
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (const auto& waiter : waiters) {
        waiter->done = true;
        waiter->failure = std::make_exception_ptr(error);
        if (waiter->waiting) waiter->waiting.resume();
    }
}

void SystemExtensionActivator::setState(State state) {
    // An equal state emits nothing: a retry that fails again with the same message, without asking
    // for approval in between, gives no second signal.
    if (state_ == state) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

}  // namespace tavorin
