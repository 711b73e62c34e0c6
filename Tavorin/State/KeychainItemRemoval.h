#pragma once
// Removes keychain items on a thread of its own, one at a time, so that no caller waits for a
// keychain that rewrites itself for every item (the Secret Service rewrites a keyring on disk
// for each and reads it back at the next call: at 13,000 items about a second for a keyring
// sealed under a password, 15 s and more for one without). After each removal it asks for the
// item again until the service answers, so that it knows how long the service was kept from
// every other caller (another process asking for the vault's key among them; a call that ran
// out of time is still under way in the service), and rests as long; a removal that kept it
// busier than a call may wait rests the longer, the longer it was, so that such removals
// become rare while they are that slow and the removal still ends. A keychain that does not
// answer at all stops it. Going away, it stops after the call it is on; what it leaves stays
// in the keychain, where the next run finds it again.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
    // Removes the item and waits until the keychain answers again: how long that took; nothing
    // when it does not answer, or when going away.
    std::optional<std::chrono::steady_clock::duration> removeOne(const KeychainItem& item);
    bool stopping();

    const std::shared_ptr<Keychain> keychain_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<KeychainItem> waiting_;
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is there
};

}  // namespace tavorin
