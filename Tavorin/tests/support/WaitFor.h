#pragma once
// Runs a task to its end in a nested event loop and hands back its result or rethrows its
// exception (QCoro::waitFor of this QCoro version never returns when the task throws).
// A task still running after `limit` ends the test program: a hang is never a pass. Also a
// bounded wait for a condition while the event loop runs.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace tavorin::test {

// What a task under test ended with. Keep it, and the task, alive until `done`.
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr failure;

    // Awaits `task`, records how it ended, then calls `finished`.
    QCoro::Task<void> collect(QCoro::Task<T>& task, std::function<void()> finished = {}) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result.emplace(true);
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        if (finished) finished();
    }

    T take() {
        if (failure) std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>) return std::move(*result);
    }
};

template <typename T>
T waitFor(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QEventLoop loop;
    TaskOutcome<T> outcome;
    QCoro::Task<void> running = outcome.collect(task, [&loop] { loop.quit(); });
    if (!outcome.done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout,
                         [] { qFatal("a task under test did not finish in time"); });
        guard.start(limit);
        loop.exec();
    }
    return outcome.take();
}

// Runs the event loop until `done` holds; false when `limit` passed first.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace tavorin::test
