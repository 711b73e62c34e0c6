#include "State/KeychainItemRemoval.h"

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

namespace {

using Clock = std::chrono::steady_clock;

// What another caller may wait behind one removal and still have time for its own call (half
// of the Secret Service's bound of a call).
constexpr std::chrono::milliseconds tolerableWait{2000};
// Asking for the item again this often without an answer (some 18 s on the Secret Service) is
// a keychain that does not answer.
constexpr int answerAttempts = 4;

// Up to tolerableWait, as long as the keychain was busy; past it, longer by busy over
// tolerableWait, so that a caller meets such a removal with a chance of tolerableWait over
// busy at most.
Clock::duration restAfter(Clock::duration busy) {
    if (busy <= tolerableWait) return busy;
    const double longer = std::chrono::duration<double>(busy) / std::chrono::duration<double>(tolerableWait);
    return std::chrono::duration_cast<Clock::duration>(busy * longer);
}

}  // namespace

bool KeychainItemRemoval::stopping() {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

std::optional<Clock::duration> KeychainItemRemoval::removeOne(const KeychainItem& item) {
    const auto started = Clock::now();
    const Keychain::Status removed = keychain_->remove(item);
    Keychain::Status asked = Keychain::Status::failed;
    for (int attempt = 0; attempt < answerAttempts && asked == Keychain::Status::failed; ++attempt) {
        if (stopping()) return std::nullopt;
        asked = keychain_->get(item).status;
    }
    if (asked == Keychain::Status::failed) return std::nullopt;
    // A removal that ran out of time may have been made all the same.
    if (removed == Keychain::Status::failed && asked == Keychain::Status::ok)
        qCWarning(stateLog,
                  "removing a credential item of the earlier form failed; it stays for the next run");
    return Clock::now() - started;
}

void KeychainItemRemoval::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        const KeychainItem item = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        const std::optional<Clock::duration> busy = removeOne(item);
        lock.lock();
        if (stopping_) return;
        if (!busy) {
            qCWarning(stateLog,
                      "the keychain does not answer; %zu credential items of the earlier form stay for the "
                      "next run",
                      waiting_.size() + 1);
            waiting_.clear();
            continue;
        }
        changed_.wait_for(lock, restAfter(*busy), [this] { return stopping_; });
    }
}

}  // namespace tavorin
