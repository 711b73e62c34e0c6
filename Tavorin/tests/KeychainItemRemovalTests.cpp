// The removal of keychain items on its own thread against a keychain that, like the Secret
// Service with a large keyring on disk, goes on with a removal after the call ran out of time:
// the next removal waits until it answers again, and one that never answers stops the removal.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Keychain.h"
#include "State/KeychainItemRemoval.h"

namespace tavorin {
namespace {

using Status = Keychain::Status;

// Every removal runs out of time, and the keychain stays busy with it (every call fails) for
// the next `busyCalls` calls.
class BusyAfterRemovalKeychain final : public Keychain {
   public:
    explicit BusyAfterRemovalKeychain(int busyCalls) : busyCalls_(busyCalls) {}

    ReadResult get(const KeychainItem&) override {
        const std::lock_guard lock(mutex_);
        ++gets_;
        if (busyLeft_ > 0) {
            --busyLeft_;
            changed_.notify_all();
            return {};
        }
        changed_.notify_all();
        return {Status::notFound, {}};
    }
    Status set(const KeychainItem&, std::string_view) override { return Status::failed; }
    Status remove(const KeychainItem&) override {
        const std::lock_guard lock(mutex_);
        if (busyLeft_ > 0) ++removalsWhileBusy_;
        ++removals_;
        busyLeft_ = busyCalls_;
        changed_.notify_all();
        return Status::failed;
    }
    Listing list(std::string_view, const Page&) override { return {}; }

    // False when the keychain was not asked for that many within a minute.
    bool waitForRemovals(int count) {
        return waitFor([&] { return removals_ >= count; });
    }
    bool waitForGets(int count) {
        return waitFor([&] { return gets_ >= count; });
    }
    int removals() {
        const std::lock_guard lock(mutex_);
        return removals_;
    }
    int removalsWhileBusy() {
        const std::lock_guard lock(mutex_);
        return removalsWhileBusy_;
    }

   private:
    template <typename Done>
    bool waitFor(Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), done);
    }

    const int busyCalls_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int busyLeft_ = 0;
    int gets_ = 0;
    int removals_ = 0;
    int removalsWhileBusy_ = 0;
};

std::vector<KeychainItem> items(int count) {
    std::vector<KeychainItem> made;
    for (int index = 0; index < count; ++index) made.push_back({"tavorin.tests", std::to_string(index), {}});
    return made;
}

TEST(KeychainItemRemoval, removesTheNextItemOnlyOnceTheKeychainAnswersAgain) {
    const auto keychain = std::make_shared<BusyAfterRemovalKeychain>(2);
    {
        KeychainItemRemoval removal(keychain);
        removal.add(items(3));
        ASSERT_TRUE(keychain->waitForRemovals(3));
    }
    EXPECT_EQ(keychain->removalsWhileBusy(), 0);
}

TEST(KeychainItemRemoval, aKeychainThatDoesNotAnswerAgainStopsIt) {
    const auto keychain = std::make_shared<BusyAfterRemovalKeychain>(1000);
    {
        KeychainItemRemoval removal(keychain);
        removal.add(items(3));
        // Asked again and again after the first removal, never answered.
        ASSERT_TRUE(keychain->waitForGets(4));
    }
    EXPECT_EQ(keychain->removals(), 1);
}

}  // namespace
}  // namespace tavorin
