#pragma once
// Time for the tunnel layer: a monotonic now() and one-shot calls after a delay. Everything
// that waits (polling pauses, message waits, re-check delays) goes through a Clock, so tests
// drive the waits with FakeClock instead of sleeping through them.
//
// A Clock and its handles belong to one thread (the main thread); calls run on that thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavorin {

namespace detail {
struct ScheduledCallState;
}

// The handle of one call made by Clock::after(). Cancelling it, or destroying it, guarantees
// the call never runs. Move-only; a default-constructed handle holds nothing.
class ScheduledCall {
   public:
    ScheduledCall() = default;
    ScheduledCall(ScheduledCall&& other) noexcept = default;
    ScheduledCall& operator=(ScheduledCall&& other) noexcept;  // cancels the call it held
    ScheduledCall(const ScheduledCall&) = delete;
    ScheduledCall& operator=(const ScheduledCall&) = delete;
    ~ScheduledCall();

    void cancel();
    // The call is still to come: neither run nor cancelled.
    bool pending() const;

    explicit ScheduledCall(std::shared_ptr<detail::ScheduledCallState> state);

   private:
    std::shared_ptr<detail::ScheduledCallState> state_;
};

class Clock {
   public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    // Monotonic time since a fixed, arbitrary origin; never goes back.
    virtual Duration now() const = 0;
    // Runs `call` once, `delay` from now (a negative delay counts as 0), unless the handle is
    // cancelled or destroyed first. Never runs it before after() has returned.
    [[nodiscard]] virtual ScheduledCall after(Duration delay, std::function<void()> call) = 0;
};

// The real clock: steady time, and calls delivered by the Qt event loop of the thread that
// created it (timers of the main thread's loop for the application).
class EventLoopClock final : public Clock {
   public:
    EventLoopClock();
    ~EventLoopClock() override;
    EventLoopClock(const EventLoopClock&) = delete;
    EventLoopClock& operator=(const EventLoopClock&) = delete;

    Duration now() const override;
    [[nodiscard]] ScheduledCall after(Duration delay, std::function<void()> call) override;

   private:
    class Dispatcher;
    std::unique_ptr<Dispatcher> dispatcher_;
};

namespace detail {

// Shared by a handle and its clock. `release` lets the clock drop its own bookkeeping when
// the handle cancels; the clock clears it when the clock goes first.
struct ScheduledCallState {
    std::function<void()> call;
    std::function<void()> release;

    bool pending() const { return static_cast<bool>(call); }
    // Takes the call out, so it runs at most once and its captures go with it.
    std::function<void()> take();
    void cancel();
};

}  // namespace detail

}  // namespace tavorin
