#include "State/KeychainItemRemoval.h"

#include "State/StateLog.h"

namespace tavorin {

KeychainItemRemoval::KeychainItemRemoval(std::shared_ptr<Keychain> keychain)
    : keychain_(std::move(keychain)) {}

KeychainItemRemoval::~KeychainItemRemoval() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void KeychainItemRemoval::add(std::vector<KeychainItem> items) {
    if (items.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        for (KeychainItem& item : items) queue_.push_back(std::move(item));
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void KeychainItemRemoval::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const KeychainItem item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (keychain_->remove(item) == Keychain::Status::failed)
            qCWarning(stateLog,
                      "removing a credential item of the earlier form failed; it stays for the next run");
        lock.lock();
    }
}

}  // namespace tavorin
