#pragma once
// The one way work leaves the main thread: a job runs on the application's worker pool, and
// its result comes back by one of three roads, each safe for the one who asks:
//   co_await job          resumes the awaiting coroutine on its own thread (the main thread);
//   job.then(context, …)  calls back on the context's thread, never once the context is gone;
//   job.take()            blocks, for the few places that must (a job no worker has taken yet
//                         runs on the waiting thread, so a worker that waits never starves).
// A result is taken once, by one of the roads.
// A job's failure is logged once, here, with its cause; it still reaches whoever takes the
// result. A cancellation is no failure and is not logged.
#include <QFuture>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Async.h"

namespace tavorin {

// What a job does, for the one line its failure leaves: the log category of the layer that
// starts it, and a few words naming the work ("reading the profile").
struct JobName {
    const QLoggingCategory& (*log)();
    const char* what;
};

namespace detail {

// Call inside a catch block: one line with the failure's own text (our errors carry no secrets).
void logJobFailure(const JobName& name);

// Set by the worker once the job's result or failure is stored: what a bounded wait waits for.
struct JobEnd {
    std::mutex mutex;
    std::condition_variable reached;
    bool ended = false;

    void reach() {
        const std::lock_guard lock(mutex);
        ended = true;
        reached.notify_all();
    }
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return reached.wait_for(lock, timeout, [this] { return ended; });
    }
};

}  // namespace detail

template <typename Result>
class WorkerJob {
   public:
    WorkerJob() = default;
    WorkerJob(QFuture<Result> future, std::shared_ptr<detail::JobEnd> end)
        : future_(std::move(future)), end_(std::move(end)) {}

    bool isValid() const { return future_.isValid(); }
    bool isFinished() const { return future_.isFinished(); }

    // Blocks until the job has ended (running it here when no worker has taken it yet): its
    // result, or its failure thrown.
    Result take() const { return taken(future_); }

    // Whether the job ends within `timeout`; it goes on alone when not. Unlike take(), a job no
    // worker has taken yet is not run here.
    bool waitFor(std::chrono::milliseconds timeout) const { return end_->waitFor(timeout); }

    // Calls onResult(result) (onResult() for a job without one) on the context's thread once
    // the job has ended, or onFailure(std::exception_ptr) when it failed; neither once the
    // context is gone. Call on the context's thread.
    template <typename OnResult, typename OnFailure>
    void then(QObject* context, OnResult onResult, OnFailure onFailure) const {
        // The context's child: destroyed with it, and with it every call still to come.
        auto* watcher = new QFutureWatcher<Result>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, future = future_, onResult = std::move(onResult),
                          onFailure = std::move(onFailure)]() mutable {
                             watcher->deleteLater();
                             deliver(future, onResult, onFailure);
                         });
        watcher->setFuture(future_);
    }
    // As above; a failure, already logged, calls nothing.
    template <typename OnResult>
    void then(QObject* context, OnResult onResult) const {
        then(context, std::move(onResult), [](const std::exception_ptr&) {});
    }

    // Awaited once, on a thread with an event loop: the result is moved out.
    auto operator co_await() const { return Arrival(future_); }

   private:
    static Result taken(const QFuture<Result>& future) {
        if constexpr (std::is_void_v<Result>) {
            QFuture<Result>(future).waitForFinished();  // throws the job's failure
        } else {
            return QFuture<Result>(future).takeResult();  // throws the job's failure
        }
    }

    // Resumes the awaiting coroutine from its own thread's event loop once the job has ended.
    class Arrival {
       public:
        explicit Arrival(QFuture<Result> future) : future_(std::move(future)) {}
        // Always from the event loop, also when the job has ended already: the awaiting code
        // never runs on within its caller's turn, whichever side wins the race.
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            auto* watcher = new QFutureWatcher<Result>();
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
                watcher->deleteLater();
                waiting.resume();
            });
            watcher->setFuture(future_);
        }
        Result await_resume() { return taken(future_); }

       private:
        QFuture<Result> future_;
    };

    template <typename OnResult, typename OnFailure>
    static void deliver(const QFuture<Result>& future, OnResult& onResult, OnFailure& onFailure) {
        // Taken meanwhile by another road (take() before the callback came): nothing to deliver.
        if (!future.isValid()) return;
        if constexpr (std::is_void_v<Result>) {
            try {
                taken(future);
            } catch (...) {
                onFailure(std::current_exception());
                return;
            }
            onResult();
        } else {
            std::optional<Result> result;
            try {
                result.emplace(taken(future));
            } catch (...) {
                onFailure(std::current_exception());
                return;
            }
            onResult(std::move(*result));
        }
    }

    QFuture<Result> future_;
    std::shared_ptr<detail::JobEnd> end_;
};

// Starts `work` on the application's worker pool.
template <typename Work>
WorkerJob<std::invoke_result_t<Work&>> startOnWorker(JobName name, Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto end = std::make_shared<detail::JobEnd>();
    // The work, and all it holds, is gone before anyone learns that the job has ended.
    auto run = [name, end,
                work = std::make_unique<Work>(std::move(work))](QPromise<Result>& promise) mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*work)();
                work.reset();
            } else {
                Result result = (*work)();
                work.reset();
                promise.addResult(std::move(result));
            }
        } catch (const CancellationError&) {
            work.reset();
            promise.setException(std::current_exception());
        } catch (...) {
            work.reset();
            detail::logJobFailure(name);
            promise.setException(std::current_exception());
        }
        end->reach();
    };
    QFuture<Result> future = QtConcurrent::run(QThreadPool::globalInstance(), std::move(run));
    return WorkerJob<Result>(std::move(future), std::move(end));
}

// Lets go of `held`; when nothing else holds it, it is destroyed on a worker: freeing a long
// profile or node list (100,000 nodes) takes the thread that does it tens of milliseconds.
template <typename T>
void releaseOnWorker(JobName name, std::shared_ptr<T> held) {
    if (held.use_count() != 1) return;
    auto release = [held = std::move(held)]() mutable { held.reset(); };
    startOnWorker(name, std::move(release));
}

}  // namespace tavorin
