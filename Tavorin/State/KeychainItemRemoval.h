#pragma once
// Removes keychain items on a worker, one at a time, so that no caller waits for a keychain
// that rewrites itself for every item (the Secret Service takes tens of milliseconds per
// item). Going away, it stops after the item it is on; what it leaves stays in the keychain,
// where the next run finds it again.
#include <atomic>
#include <memory>
#include <vector>

#include "Platform/Keychain.h"
#include "Platform/WorkerJob.h"

namespace tavorin {

class KeychainItemRemoval {
   public:
    explicit KeychainItemRemoval(std::shared_ptr<Keychain> keychain);
    ~KeychainItemRemoval();
    KeychainItemRemoval(const KeychainItemRemoval&) = delete;
    KeychainItemRemoval& operator=(const KeychainItemRemoval&) = delete;

    // Not for several threads at once: the vault calls it under its own lock.
    void add(std::vector<KeychainItem> items);

   private:
    std::shared_ptr<Keychain> keychain_;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    // The items added last; each batch waits for the one before it.
    WorkerJob<void> last_;
};

}  // namespace tavorin
