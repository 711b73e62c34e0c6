#pragma once
// The application's asynchronous building blocks: QCoro tasks that resume on the thread that
// awaits them (the main thread for every model and screen), one cancellation token, and the
// cancellation error, which no screen ever shows. Work for a worker thread: WorkerJob.h.
#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace tavorin {

// Thrown by an operation that ended because its token was cancelled. Deliberately not a
// clientcore::Error: code that shows errors' messages never catches it by accident.
class CancellationError : public std::exception {
   public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Keeps an observer registered with a token; destroying it unregisters the observer and,
// when the observer is running on another thread at that moment, waits for it to return.
using CancellationObservation = std::unique_ptr<std::stop_callback<std::function<void()>>>;

// Shared cancellation state: copies observe and cancel the same state. Cancellable from any
// thread; once cancelled it stays cancelled, also after the work it guarded has finished.
class CancellationToken {
   public:
    CancellationToken() = default;

    // The first call runs every observer on the calling thread; later calls do nothing.
    void cancel() const noexcept { source_.request_stop(); }
    bool isCancelled() const noexcept { return source_.stop_requested(); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Runs `observer` once when the token is cancelled: at once, on this thread, when it
    // already is; otherwise on the thread that cancels. Keep the result while observing.
    [[nodiscard]] CancellationObservation onCancel(std::function<void()> observer) const {
        return std::make_unique<std::stop_callback<std::function<void()>>>(source_.get_token(),
                                                                           std::move(observer));
    }

    friend bool operator==(const CancellationToken&, const CancellationToken&) = default;

   private:
    // std::stop_source copies share one state; mutable because cancelling a shared state is
    // not a change of this handle.
    mutable std::stop_source source_;
};

}  // namespace tavorin
