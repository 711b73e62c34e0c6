#pragma once
// Removes keychain items on a thread of its own, one at a time, so that no caller waits for a
// keychain that rewrites itself for every item (the Secret Service takes tens of milliseconds
// per item). Going away, it stops after the item it is on; what it leaves stays in the
// keychain, where the next run finds it again.
#include <condition_variable>
#include <deque>
#include <functional>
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

    std::shared_ptr<Keychain> keychain_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<KeychainItem> queue_;
    bool stopping_ = false;
    std::thread worker_;  // started by the first items
};

}  // namespace tavorin
