#include "State/KeychainItemRemoval.h"

#include <chrono>

#include "State/StateLog.h"

namespace tavorin {

KeychainItemRemoval::KeychainItemRemoval(std::shared_ptr<Keychain> keychain)
    : keychain_(std::move(keychain)), thread_([this] { run(); }) {}

KeychainItemRemoval::~KeychainItemRemoval() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void KeychainItemRemoval::add(std::vector<KeychainItem> items) {
    if (items.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
    }
    changed_.notify_all();
}

void KeychainItemRemoval::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        const KeychainItem item = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        if (keychain_->remove(item) == Keychain::Status::failed)
            qCWarning(stateLog,
                      "removing a credential item of the earlier form failed; it stays for the next run");
        const auto took = std::chrono::steady_clock::now() - started;
        lock.lock();
        changed_.wait_for(lock, took, [this] { return stopping_; });
    }
}

}  // namespace tavorin
