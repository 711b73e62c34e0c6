#pragma once
// Turns taken one at a time, in the order they were asked for: a change of the profile holds
// its turn from reading the profile to publishing what it saved, so the next change reads
// what the one before it left. Main thread only. A turn ends when its holder is destroyed;
// the next one starts on a later turn of the event loop, never inside the one that ended.
#include <coroutine>
#include <deque>
#include <memory>

namespace tavorin {

class ChangeQueue : public std::enable_shared_from_this<ChangeQueue> {
   public:
    class Turn {
       public:
        Turn(Turn&& other) noexcept : queue_(std::move(other.queue_)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn();

       private:
        explicit Turn(std::shared_ptr<ChangeQueue> queue) : queue_(std::move(queue)) {}
        std::shared_ptr<ChangeQueue> queue_;
        friend class ChangeQueue;
    };

    // Awaited, gives the caller's turn once every earlier one has ended; throws
    // CancellationError once the queue is closed.
    class Waiting {
       public:
        explicit Waiting(std::shared_ptr<ChangeQueue> queue) : queue_(std::move(queue)) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiting);
        Turn await_resume();

       private:
        std::shared_ptr<ChangeQueue> queue_;
        std::coroutine_handle<> waiting_;
        bool granted_ = false;
        friend class ChangeQueue;
    };

    static std::shared_ptr<ChangeQueue> make() { return std::shared_ptr<ChangeQueue>(new ChangeQueue()); }

    Waiting next() { return Waiting(shared_from_this()); }
    // The first turn, taken at once by its owner outside a coroutine (the profile's load).
    Turn first();
    // Every waiting and later request ends with CancellationError; a turn held goes on.
    void close();

   private:
    ChangeQueue() = default;
    void release();
    void wakeNext();

    bool busy_ = false;
    bool closed_ = false;
    std::deque<Waiting*> waiting_;
};

}  // namespace tavorin
