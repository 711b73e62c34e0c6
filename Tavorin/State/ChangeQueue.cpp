/*
 * Hands one turn at a time to coroutines: a free queue is taken in await_ready without suspending,
 * while a busy one parks the waiter in waiting_. Ending a Turn calls release, which posts wakeNext
 * to resume the oldest waiter. busy_ stays set across that hand-over, so a request made in the gap
 * lines up behind those already waiting.
 */
#include "State/ChangeQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cassert>

#include "Platform/Async.h"

namespace tavorin {

ChangeQueue::Turn::~Turn() {
    // A moved-from Turn holds no queue, so one turn is released once however often it is moved.
    if (queue_) queue_->release();
}

bool ChangeQueue::Waiting::await_ready() {
    if (queue_->closed_) return true;
    if (queue_->busy_ || !queue_->waiting_.empty()) return false;
    queue_->busy_ = true;
    granted_ = true;
    return true;
}

void ChangeQueue::Waiting::await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    queue_->waiting_.push_back(this);
}

ChangeQueue::Turn ChangeQueue::Waiting::await_resume() {
    if (!granted_) throw CancellationError();
    return Turn(queue_);
}

ChangeQueue::Turn ChangeQueue::first() {
    assert(!busy_ && waiting_.empty());
    busy_ = true;
    return Turn(shared_from_this());
}

void ChangeQueue::close() {
    closed_ = true;
    std::deque<Waiting*> waiting = std::move(waiting_);
    waiting_.clear();
    for (Waiting* waiter : waiting) waiter->waiting_.resume();
}

void ChangeQueue::release() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    // The queue stays busy: the next waiter has it, not a request made meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this()] {
            if (const std::shared_ptr<ChangeQueue> queue = weak.lock()) queue->wakeNext();
        },
        Qt::QueuedConnection);
}

void ChangeQueue::wakeNext() {
    // close() may have emptied the list after release() posted this call.
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    Waiting* next = waiting_.front();
    waiting_.pop_front();
    next->granted_ = true;
    next->waiting_.resume();
}

}  // namespace tavorin
