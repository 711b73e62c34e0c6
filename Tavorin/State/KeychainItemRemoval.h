#pragma once
// Removes keychain items on a thread of its own, one at a time, so that no caller waits for a
// keychain that rewrites itself for every item (the Secret Service rewrites a keyring on disk
// for each, tens of milliseconds or more). After each removal it rests as long as the removal
// took: thousands of them would otherwise keep the Secret Service busy, and every other call of
// the user's (the vault's key among them) would wait behind them past its bound. Going away, it
// stops after the item it is on; what it leaves stays in the keychain, where the next run finds
// it again.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Keychain.h"

namespace tavorin {

class KeychainItemRemoval {
   public:
    explicit KeychainItemRemoval(std::shared_ptr<Keychain> keychain);
    ~KeychainItemRemoval();
    KeychainItemRemoval(const KeychainItemRemoval&) = delete;
    KeychainItemRemoval& operator=(const KeychainItemRemoval&) = delete;

    void add(std::vector<KeychainItem> items);

   private:
    void run();

    const std::shared_ptr<Keychain> keychain_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<KeychainItem> waiting_;
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is there
};

}  // namespace tavorin
